/*
 * Answers GET requests about one person's graph or a whole organisation. A handler given a
 * session_id finds the session through _session_or_404, then passes it, or the driver it leads to,
 * to a reader that builds the reply. The by-name handler needs no session and goes from a name to
 * a graph. view_routes binds each path to its handler.
 */
#include "api/views/routes.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/who_pays.h"
#include "api/views/listing.h"
#include "api/views/organisation.h"
#include "api/views/tree.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"

namespace orrivane {
namespace {

TreeData tree_data(const std::string& session_id, const std::string& participant) {
  return read_tree(*driver_of(*_session_or_404(session_id)), participant);
}

/// A name that reads as no person's, or whose graph is not there, is answered as an unknown person: the empty tree.
TreeData tree_data_by_name(const std::string& name) {
  const std::optional<PersonName> person = PersonName::read_if_named(name);
  // This empty tree never passes through read_tree, so its count maps have no keys, whereas a
  // graph without nodes gives every Bough a 0.
  if (!person) return {};
  const std::shared_ptr<KuzuDriver> driver = existing_driver(person->graph().native());
  return driver ? read_tree(*driver) : TreeData{};
}

ORRIVANE_MODEL(OrgParticipants, (std::vector<std::string>, participants));
ORRIVANE_MODEL(OrgCommitments, (std::vector<CommitmentRow>, commitments), (std::string, contributor_tag));

OrgParticipants participants(const std::string& session_id) {
  return {.participants = org_participants(*_session_or_404(session_id))};
}

OrgCommitments commitments(const std::string& session_id) {
  // Held in a local so that the rows and the tag come from one lookup of the session.
  const HeldSession session = _session_or_404(session_id);
  return {.commitments = org_commitments(*session), .contributor_tag = session->contributor_tag};
}

CoverageMatrix coverage(const std::string& session_id) { return org_coverage(*_session_or_404(session_id)); }

NodesListing nodes_list(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  // list_nodes is given only the graph and the acting member, so the two session fields are filled
  // in afterwards.
  NodesListing listing = list_nodes(*driver_of(*session), acting_member(*session));
  listing.orrivane_mode = session->orrivane_mode;
  listing.contributor_tag = session->contributor_tag;
  return listing;
}

constexpr auto ABOUT_TREE_BY_NAME =
    "Return tree data for a participant by their personal DB name (no session required).";
constexpr auto ABOUT_NODES = "Full project tree: top-level projects with sub-tasks and FEN connections.";

}  // namespace

// Each query string names its handler's parameters in their order. The 400 on the organisation
// routes is the status their views throw when the session is on neither the organisation nor the
// test track.
http::Routes view_routes() {
  return {
      {"GET", "/tree/data?session_id&participant=", tree_data},
      {"GET", "/org/participants?session_id", participants, {400}},
      {"GET", "/org/commitments?session_id", commitments, {400}},
      {"GET", "/org/coverage?session_id", coverage, {400}},
      {"GET", "/tree/data/by-name?name", tree_data_by_name, http::Route::DESCRIBED, ABOUT_TREE_BY_NAME},
      {"GET", "/nodes/list?session_id", nodes_list, http::Route::DESCRIBED, ABOUT_NODES},
  };
}

}  // namespace orrivane
