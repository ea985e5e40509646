#include <cmath>
#include <set>

#include "api/http/message.h"
#include "api/organisation_mediation/mediation.h"
#include "api/organisation_mediation/routes.h"
#include "engine/collective/share_codes.h"
#include "graph_store/schema.h"
#include "graph_store/upsert.h"
#include "vantage_engine/mediation_store.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(MediateCheckpointExportRequest, (std::string, contributor_tag));
ORRIVANE_MODEL(MediateCheckpointImportRequest, (std::string, contributor_tag), (std::string, checkpoint));

ORRIVANE_MODEL(CheckpointReply, (std::string, checkpoint));

CheckpointReply mediate_checkpoint_export(const std::string& session_id, const MediateCheckpointExportRequest& req) {
  constexpr auto NOT_FOUND = "Session not found.";
  const std::optional<Json> node =
      _med_load(*_async_case_driver(req.contributor_tag, session_id, NOT_FOUND), session_id);
  if (!node) throw http::Error(404, NOT_FOUND);
  return {.checkpoint = encode_mediation_checkpoint(session_id, *node)};
}

/// Whether a stored value of this column type can be this value. A checkpoint's code may spell NaN or Infinity, which
/// no score of a case can be.
bool fits(std::string_view type, const Json& value) {
  if (value.is_null()) return true;
  if (type == "STRING") return value.is_string();
  if (type == "INT64") return value.is_number_integer();
  if (type == "DOUBLE") return value.is_number() && std::isfinite(value.get<double>());
  if (type == "BOOLEAN") return value.is_boolean();
  return true;
}

/// The node of a checkpoint as properties to write, its `id` the checkpoint's. A checkpoint is a peer's word, so
/// what can't be a session's node here is refused whole, before anything is written.
Params adopted_properties(const Json& session_id, const Json& node) {
  if (!session_id.is_string() || !node.is_object()) {
    throw http::Error(400, "The checkpoint's session is not a record with a text id.");
  }
  Params properties;
  for (const auto& [name, value] : node.items()) {
    const std::optional<std::string> type = column_type("MediationSession", name);
    if (!type || !fits(*type, value)) {
      throw http::Error(
          400, fmt::format("The checkpoint's session has a property '{}' that a session here can't hold.", name));
    }
    properties[name] = value;
  }
  properties["id"] = session_id;
  return properties;
}

/// The two stakeholders of a session's node, in either order.
std::set<Json> parties(const Json& node) { return {json::at(node, "stakeholder_a"), json::at(node, "stakeholder_b")}; }

/// Whether two nodes are copies of one case: its parties, and the moment it was made, which no copy changes.
bool same_case(const Json& kept, const Json& node) {
  return parties(kept) == parties(node) && json::at(kept, "created_at") == json::at(node, "created_at");
}

MediationSessionState mediate_checkpoint_import(const MediateCheckpointImportRequest& req) {
  Json checkpoint;
  try {
    checkpoint = decode_mediation_checkpoint(req.checkpoint);
  } catch (const ShareCodeError& error) {
    throw http::Error(400, error.what());
  }
  const Json& node = json::at(checkpoint, "node");
  const Params properties = adopted_properties(json::at(checkpoint, "session_id"), node);
  if (json::at(node, "stakeholder_a") != req.contributor_tag &&
      json::at(node, "stakeholder_b") != req.contributor_tag) {
    throw http::Error(400, "You were not invited to this session.");
  }
  const std::shared_ptr<KuzuDriver> driver = _async_mediate_driver(PersonName::read(req.contributor_tag));
  const std::string session_id = json::text(checkpoint, "session_id");
  {
    const auto held = driver->conn().lock();
    // Ids are unique only among the cases of one installation: a case kept here under this id between other parties
    // is another case, which a checkpoint never replaces.
    if (const std::optional<Json> local = _med_load(*driver, session_id); local && !same_case(*local, node)) {
      throw http::Error(409, fmt::format("{} is kept here under this checkpoint's id, so the checkpoint was not "
                                         "imported: nothing was changed.",
                                         parties(*local) == parties(node) ? "Another case between the same parties"
                                                                          : "A case between other parties"));
    }
    upsert_node(driver->conn(), "MediationSession", session_id, properties, properties);
  }
  return session_state(get_web_session_state(*driver, session_id));
}

}  // namespace

http::Routes checkpoint_routes() {
  return {
      {"POST",
       "/mediate/async/session/{session_id}/checkpoint/export",
       mediate_checkpoint_export,
       {400, 404, 409, 502}},
      {"POST", "/mediate/async/session/checkpoint/import", mediate_checkpoint_import, {400, 409}},
  };
}

}  // namespace orrivane
