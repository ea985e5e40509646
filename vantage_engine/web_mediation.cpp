#include "vantage_engine/web_mediation.h"

#include "engine/organisation/member_key.h"
#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "support/console.h"
#include "support/text.h"
#include "vantage_engine/party_directory.h"

namespace orrivane {
namespace {

constexpr auto NOT_FOUND = "Session not found.";
constexpr auto NOT_INVITED = "You were not invited to this session.";
constexpr auto CLOSED = "Session already closed.";
constexpr auto NOT_SAVED = "The mediation session could not be saved.";

MediationActionResult refused(const char* why) { return {.ok = false, .error = why}; }

bool is_closed(const Json& session) {
  const std::string phase = json::text(session, "phase");
  return phase == "COMPLETE" || phase == "ABANDONED";
}

/// Closes the session in ABANDONED with `status`, and says so in its history.
MediationActionResult close_session(KuzuDriver& driver, std::string_view session_id, std::string_view tag,
                                    std::string_view status, std::string_view sentence) {
  const bool saved = _med_save_noting(driver, session_id, {{"phase", "ABANDONED"}, {"status", status}},
                                      {.role = "system",
                                       .contributor = std::string(tag),
                                       .content = fmt::format("{}{}", tag, sentence),
                                       .phase = "ABANDONED"});
  return saved ? MediationActionResult{.ok = true} : refused(NOT_SAVED);
}

}  // namespace

std::optional<std::string> case_party(const Json& session, std::string_view tag) {
  if (text::is_blank(tag)) return std::nullopt;
  for (const char* party : {"stakeholder_a", "stakeholder_b"}) {
    if (const std::string held = json::text(session, party); !held.empty() && same_member(held, tag)) return held;
  }
  return std::nullopt;
}

namespace {

/// Whether `tag` names the invited party of the case.
bool is_invited(const Json& session, std::string_view tag) {
  const std::optional<std::string> party = case_party(session, tag);
  return party && *party == json::text(session, "stakeholder_b");
}

}  // namespace

std::vector<WebInvitation> get_pending_web_invitations(KuzuDriver& driver, std::string_view contributor_tag) {
  try {
    const KuzuResult rows = driver.session().run(
        "MATCH (m:MediationSession) WHERE m.phase = 'PENDING' "
        "RETURN m.id AS id, m.stakeholder_a AS initiator, m.stakeholder_b AS invited, m.created_at AS created_at, "
        "m.case_summary AS case_summary ORDER BY created_at DESC");
    std::vector<WebInvitation> invitations;
    for (const Row& row : rows) {
      // Read as join reads the invited party: by key, so that every invitation listed is one that join takes.
      if (!is_invited(Json{{"stakeholder_a", row.text("initiator")}, {"stakeholder_b", row.text("invited")}},
                      contributor_tag)) {
        continue;
      }
      invitations.push_back(
          {row.text("id"), row.text("initiator"), row.integer("created_at"), row.text("case_summary")});
    }
    return invitations;
  } catch (const std::exception& error) {
    console::line("[WEB INVITATION ERROR]: {}", error.what());
    return {};
  }
}

std::string create_web_mediation_session(KuzuDriver& driver, const NodeWriter& upsert_node_fn,
                                         std::string_view stakeholder_a, std::string_view stakeholder_b,
                                         std::string_view case_summary) {
  for (const std::string_view tag : {stakeholder_a, stakeholder_b}) {
    try {
      console::line("[MEDIATE]: {} resolved to source={}", tag, name_of(resolve_party_graph(driver, tag).source));
    } catch (const std::exception& error) {
      console::line("[MEDIATE]: resolve_party_graph failed for {}: {}", tag, error.what());
    }
  }
  const auto held = driver.conn().lock();
  const std::int64_t now = _med_now();
  const std::string id = free_session_id(driver, now);

  Json ratifications = Json::object();
  ratifications[std::string(stakeholder_a)] = false;
  ratifications[std::string(stakeholder_b)] = false;
  const Params properties{
      {"id", id},
      {"stakeholder_a", stakeholder_a},
      {"stakeholder_b", stakeholder_b},
      {"maxim_a_id", ""},
      {"maxim_b_id", ""},
      {"maxim_a_text", ""},
      {"maxim_b_text", ""},
      {"current_candidate", ""},
      {"pending_response_from", stakeholder_b},
      {"round", 0},
      {"status", "PENDING"},
      {"conflict_domain", ""},
      {"rejection_reason_a", ""},
      {"rejection_reason_b", ""},
      {"created_at", now},
      {"updated_at", now},
      {"phase", "PENDING"},
      {"participants", kuzu_safe_json_dumps(Json::array({stakeholder_a}))},
      {"phase_confirmations", kuzu_safe_json_dumps(Json::object())},
      {"ratifications", kuzu_safe_json_dumps(ratifications)},
      {"intake_report", ""},
      {"intake_objections", _json_dumps_safe(Json::array())},
      {"party_brief_a", ""},
      {"party_brief_b", ""},
      {"case_summary", case_summary},
      {"dialogue_history", _json_dumps_safe(Json::array())},
      {"reframe", ""},
      {"agreed_maxim", ""},
      {"ci_verdict", ""},
      {"ci_ie_score", 0.0},
  };
  upsert_node_fn(driver.conn(), "MediationSession", id, properties, properties);
  return id;
}

MediationActionResult join_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                 std::string_view contributor_tag) {
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return refused(NOT_FOUND);
  if (json::text(*session, "phase") != "PENDING") return refused("Session is no longer pending.");
  if (!is_invited(*session, contributor_tag)) return refused(NOT_INVITED);
  const std::string invited = json::text(*session, "stakeholder_b");

  Json participants = _med_decode(*session, "participants", Json::array());
  if (std::ranges::find(participants, Json(invited)) == participants.end()) participants.push_back(invited);
  const bool saved =
      _med_save_noting(driver, session_id,
                       {{"phase", "INTAKE"}, {"status", "OPEN"}, {"participants", kuzu_safe_json_dumps(participants)}},
                       {.role = "system",
                        .contributor = invited,
                        .content = fmt::format("{} joined the session.", invited),
                        .phase = "INTAKE"});
  return saved ? MediationActionResult{.ok = true} : refused(NOT_SAVED);
}

MediationActionResult decline_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                    std::string_view contributor_tag) {
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return refused(NOT_FOUND);
  if (!is_invited(*session, contributor_tag)) return refused(NOT_INVITED);
  if (is_closed(*session)) return refused(CLOSED);
  return close_session(driver, session_id, json::text(*session, "stakeholder_b"), "DECLINED",
                       " declined the invitation. Session closed.");
}

MediationActionResult abandon_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                    std::string_view contributor_tag) {
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return refused(NOT_FOUND);
  if (is_closed(*session)) return refused(CLOSED);
  const std::optional<std::string> party = case_party(*session, contributor_tag);
  if (!party) return refused(NOT_INVITED);
  return close_session(driver, session_id, *party, "ABANDONED", " left the session. Session closed.");
}

}  // namespace orrivane
