/*
 * Answers the check-in requests of an individual's session: which offer is due, the person's two
 * settings, and which projects are active or confirmed as still mattering. The settings are kept
 * in a side file found from the session's active_db, so sessions on one graph share them, while
 * projects are read and stamped in the graph itself. Handlers that write obtain their session
 * through session_in_use, and those that only read use _session_or_404.
 */
#include "api/core/checkin.h"
#include "api/core/graphs.h"
#include "api/core/side_files.h"
#include "api/core/who_pays.h"
#include "api/think/routes.h"
#include "graph_store/upsert.h"
#include "support/clock.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(CheckinStatusRequest,
               (std::string, session_id));

ORRIVANE_MODEL(CheckinConsentRequest,
               (std::string, session_id),
               (bool, consent));

// Leaving out opt_out means stopping the check-ins; resuming them takes an explicit false.
ORRIVANE_MODEL(CheckinOptOutRequest,
               (std::string, session_id),
               (bool, opt_out, true));

ORRIVANE_MODEL(CheckinPreferencesRequest,
               (std::string, session_id));

ORRIVANE_MODEL(CheckinActiveProjectsRequest,
               (std::string, session_id));

ORRIVANE_MODEL(CheckinConfirmDormantRequest,
               (std::string, session_id),
               (std::string, node_id));

// A project with no status counts as active through the coalesce, while one with any other status
// is left out of the picker.
constexpr auto ACTIVE_PROJECTS =
    "MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE' RETURN p.id AS id, p.name AS name, "
    "p.desc_text AS description ORDER BY p.name";

ORRIVANE_MODEL(CheckinSaved, (bool, ok));
// The offer is empty when no check-in is due, which is an ordinary answer and not an error.
ORRIVANE_MODEL(CheckinStatus, (std::optional<CheckinOffer>, offer));
/// The consent is as the state keeps it: unset until the person answers.
ORRIVANE_MODEL(CheckinPreferences, (bool, checkin_opt_out), (Json, abandonment_consent));
ORRIVANE_MODEL(ActiveProject, (std::string, id), (std::string, name), (std::string, desc));
ORRIVANE_MODEL(ActiveProjects, (std::vector<ActiveProject>, projects));

const CheckinSaved OK{.ok = true};

/// Sets one member of the graph's check-in state, losing no other change.
CheckinSaved remember(const std::string& session_id, std::string_view key, const Json& value) {
  const HeldSession session = session_in_use(session_id);
  // The change is made inside the callback, on the state that update_side_file hands over, and not
  // on a copy loaded earlier. Starting from {"checkin_opt_out": true}, a refused consent gives
  // both that member and "abandonment_consent": false.
  return update_side_file(_checkin_sidecar_path(session->active_db), Json::object(), [&](Json& state) {
    state[key] = value;
    return OK;
  });
}

CheckinStatus status(const CheckinStatusRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  return {.offer = _next_checkin_offer(session->active_db)};
}

// A refusal is stored as false, which preferences() can tell from a question not yet answered. The
// key must match the one read there, or the answer would be saved and never seen.
CheckinSaved consent(const CheckinConsentRequest& request) {
  return remember(request.session_id, "abandonment_consent", request.consent);
}

CheckinSaved opt_out(const CheckinOptOutRequest& request) {
  return remember(request.session_id, "checkin_opt_out", request.opt_out);
}

CheckinPreferences preferences(const CheckinPreferencesRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const Json state = _load_checkin_state(session->active_db);
  // A missing opt-out reads as false, so check-ins are on until someone stops them; the consent is
  // passed on raw to keep its unset state visible.
  return {.checkin_opt_out = json::truthy(state, "checkin_opt_out"),
          .abandonment_consent = json::at(state, "abandonment_consent")};
}

ActiveProjects active_projects(const CheckinActiveProjectsRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  ActiveProjects reply;
  for (const Row& row : driver_of(*session)->conn().execute(ACTIVE_PROJECTS)) {
    // Descriptions are shortened for the picker: one of length 300 keeps its first 160, and a
    // shorter one is unchanged. The graph keeps the full text.
    reply.projects.push_back(
        {.id = row.text("id"), .name = row.text("name"), .desc = text::first(row.text("description"), 160)});
  }
  return reply;
}

// Stamps the project with the time of confirmation and leaves its status alone, so an active
// project stays in the picker. Messages to the person call a Project node a Leaf.
CheckinSaved confirm_dormant(const CheckinConfirmDormantRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  // The cast comes before the multiplication, so the stamp is in milliseconds but moves in whole
  // seconds: 1700000000.9 would give 1700000000000.
  const auto now_ms = static_cast<std::int64_t>(clock::unix_seconds()) * 1000;
  // A Leaf deleted meanwhile, in another tab, is not noted as resting.
  if (!node_exists(driver->conn(), "Project", request.node_id)) {
    // A MATCH that finds no node changes nothing and raises no error, so without this refusal a
    // vanished project would still be answered with OK.
    throw http::Error(404, "This Leaf is no longer in your graph, so nothing was noted.");
  }
  // The id comes from the request, so it is bound as a parameter and not spliced into the query
  // text.
  driver->conn().execute("MATCH (p:Project {id: $pid}) SET p.last_confirmed_at = $ts",
                         {{"pid", request.node_id}, {"ts", now_ms}});
  return OK;
}

}  // namespace

// Each route is a POST, even those that only read, because the session id travels in the request's
// body.
http::Routes checkin_routes() {
  return {
      {"POST", "/individual/checkin/status", status, http::Route::DESCRIBED,
       "The check-in that is due when the Build tab opens, if any."},
      {"POST", "/individual/checkin/consent", consent, http::Route::DESCRIBED,
       "Whether the check-in may ask what was given up."},
      {"POST", "/individual/checkin/opt-out", opt_out, http::Route::DESCRIBED, "Stop, or resume, the check-ins."},
      {"POST", "/individual/checkin/preferences", preferences, http::Route::DESCRIBED, "The check-in's two settings."},
      {"POST", "/individual/checkin/active-projects", active_projects, http::Route::DESCRIBED,
       "The active Leaves, for the check-in's picker."},
      {"POST",
       "/individual/checkin/confirm-dormant",
       confirm_dormant,
       {404},
       http::Route::DESCRIBED,
       "Record that a Leaf still matters though it rests."},
  };
}

}  // namespace orrivane
