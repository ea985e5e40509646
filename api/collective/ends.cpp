/*
 * Carries a project's ends from proposal to the members' answers, and lists them by status. Each
 * handler reads the path's name into a ProjectName, loads that project and works on its
 * connection. A proposal is classified first, then stored with the Bough it was filed under;
 * ratifying, contesting and abstaining address the end by its id. Those three take the
 * connection's lock, because each looks something up and then writes on the strength of it. The
 * handlers that write checkpoint before they reply.
 */
#include "api/collective/ends.h"

#include "api/collective/project.h"
#include "api/core/who_pays.h"
#include "engine/collective/end_classification.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(ProposeProjectEndRequest,
               (std::string, project_name),
               (std::string, leaf_name),
               (std::string, leaf_desc, ""),
               (std::string, branch_name),
               (std::string, proposed_by),
               (std::string, session_id, ""));

ORRIVANE_MODEL(RatifyProjectEndRequest,
               (std::string, project_name),
               (std::string, end_id));

ORRIVANE_MODEL(ContestProjectEndRequest,
               (std::string, project_name),
               (std::string, end_id),
               (std::string, contested_by),
               (std::string, reason, ""));

ORRIVANE_MODEL(AbstainProjectEndRequest,
               (std::string, project_name),
               (std::string, end_id),
               (std::string, participant_name));

ORRIVANE_MODEL(EndProposed,
               (std::string, end_id),
               (std::string, status),
               (std::string, bough_id),
               (std::string, coherence_note),
               (std::string, setup_url));

ORRIVANE_MODEL(EndRatified,
               (std::string, end_id),
               (std::string, status),
               (std::string, results_url),
               (std::string, suggestion));

ORRIVANE_MODEL(EndContested,
               (std::string, contestation_id),
               (std::string, end_id),
               (std::string, status),
               (std::string, setup_url));

ORRIVANE_MODEL(EndAbstained,
               (std::string, review_id),
               (std::string, end_id),
               (std::string, response),
               (std::string, participant_name),
               (std::string, setup_url));

ORRIVANE_MODEL(ProjectEnds, (std::string, project), (std::vector<ProjectEnd>, ends));

// Takes the key, not the name as typed, so a link holds the form that also names the project's
// file.
std::string setup_url(std::string_view key) { return fmt::format("/project/{}/setup", key); }

// The end is judged against the project's description and its ratified ends only; ends still
// proposed are not passed to the classification. The Bough and the coherence note that come back
// are stored with the end and repeated in the reply.
EndProposed propose_project_end_endpoint(const std::string& name, const ProposeProjectEndRequest& request) {
  _authorize_by_session_id(request.session_id);
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  Connection& conn = project.pd.conn();
  // Trimmed once, so that the text classified is exactly the text stored.
  const std::string leaf = text::strip(request.leaf_name);
  const std::string desc = text::strip(request.leaf_desc);
  const std::string branch = text::strip(request.branch_name);
  // Classified before anything is written: if this throws, no end is left behind without a Bough.
  const EndClassification filed = classify_project_end(
      leaf, desc, branch, get_project_ends(conn, project.pid, "ratified"), get_project_description(conn, project.pid));
  const std::string end_id = propose_project_end(conn, project.pid, leaf, desc, branch, filed.bough_id,
                                                 text::strip(request.proposed_by), filed.coherence_note);
  project.pd.checkpoint();
  return {.end_id = end_id,
          .status = "proposed",
          .bough_id = filed.bough_id,
          .coherence_note = filed.coherence_note,
          .setup_url = setup_url(key)};
}

// Refuses in two steps: 409 while a contestation of the end is open, then 404 when the store
// reports that it ratified nothing. The lock covers both steps and is released before the
// checkpoint.
EndRatified ratify_project_end_endpoint(const std::string& name, const RatifyProjectEndRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  Connection& conn = project.pd.conn();
  {
    // A contest between the check and the ratification would be lost under it.
    const auto held = conn.lock();
    // A contestation is open while its resolution is the empty text. One with any other resolution
    // no longer blocks, and a single open one is enough, hence the limit of one row.
    if (!conn.execute("MATCH (c:QrvEndContestation) WHERE c.end_id = $eid AND c.resolution = '' RETURN c.id AS id "
                      "LIMIT 1",
                      {{"eid", request.end_id}})
             .empty()) {
      throw http::Error(409, "Cannot ratify: an unresolved contestation exists for this end.");
    }
    if (!ratify_project_end(conn, request.end_id)) throw http::Error(404, "End not found or not in 'proposed' state.");
  }
  project.pd.checkpoint();
  return {.end_id = request.end_id,
          .status = "ratified",
          .results_url = fmt::format("/project/{}/results", key),
          .suggestion =
              "End ratified. When all participants have reviewed the proposed ends, add options and run the "
              "collective assessment."};
}

EndContested contest_project_end_endpoint(const std::string& name, const ContestProjectEndRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  const auto held = project.pd.conn().lock();  // One reviewer, however typed at once, gives one review.
  // The reviewer's known name is looked up under the same lock as the write, since the look-up
  // reads earlier reviews of this end. The lock is declared after the project, so it is released
  // before the project's driver goes.
  const std::optional<std::string> id = contest_project_end(
      project.pd.conn(), project.pid, request.end_id,
      reviewer_named(project, request.end_id, text::strip(request.contested_by)), text::strip(request.reason));
  // No id means that no such end was found; the request ends here, before the checkpoint.
  if (!id) throw http::Error(404, "End not found.");
  project.pd.checkpoint();
  return {.contestation_id = *id, .end_id = request.end_id, .status = "contested", .setup_url = setup_url(key)};
}

EndAbstained abstain_project_end_endpoint(const std::string& name, const AbstainProjectEndRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  const auto held = project.pd.conn().lock();  // One reviewer, however typed at once, gives one review.
  // The name the project already knows for this person, or the trimmed one if it knows none. It is
  // both stored and returned, so the reply may spell the name differently from the request.
  const std::string participant = reviewer_named(project, request.end_id, text::strip(request.participant_name));
  const std::optional<std::string> id =
      abstain_project_end(project.pd.conn(), project.pid, request.end_id, participant);
  if (!id) throw http::Error(404, "End not found.");
  project.pd.checkpoint();
  return {.review_id = *id,
          .end_id = request.end_id,
          .response = "abstained",
          .participant_name = participant,
          .setup_url = setup_url(key)};
}

// The status filter goes to the store as given, neither trimmed nor checked here.
ProjectEnds list_project_ends(const std::string& name, const std::string& status) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  return {.project = key, .ends = get_project_ends(project.pd.conn(), project.pid, status)};
}

}  // namespace

// The numbers beside a route are the error statuses it may answer with. Only ratify lists 409, for
// the open contestation; a new refusal in a handler needs its status added here.
http::Routes project_end_routes() {
  return {
      {"POST", "/project/{name}/end/propose", propose_project_end_endpoint, {400, 404}},
      {"POST", "/project/{name}/end/ratify", ratify_project_end_endpoint, {400, 404, 409}},
      {"POST", "/project/{name}/end/contest", contest_project_end_endpoint, {400, 404}},
      {"POST", "/project/{name}/end/abstain", abstain_project_end_endpoint, {400, 404}},
      {"GET", "/project/{name}/ends?status=", list_project_ends, {400, 404}},
  };
}

}  // namespace orrivane
