#include "api/collective/verdicts.h"

#include "api/collective/project.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "engine/collective/coverage.h"
#include "engine/collective/rights.h"
#include "project_store/reads.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(RightsVerdictRequest,
               (std::string, option_name),
               (std::string, session_id, ""));

ORRIVANE_MODEL(CoverageGapsRequest,
               (std::vector<Json>, options));

ORRIVANE_MODEL(ProjectComportmentRequest,
               (std::string, project_name),
               (std::string, option_name),
               (std::string, option_desc, ""));

/// The verdict as it was computed, and its explanation: "" when the model gave none. `ratings_left_out` names the
/// participants some of whose ratings could not be read and were not weighed, with how many.
ORRIVANE_MODEL(CollectiveRightsVerdict,
               (Verdict, verdict),
               (bool, iis_found),
               (std::vector<IisSet>, iis_sets),
               (std::vector<std::string>, affected_agents),
               (double, ks_delta),
               (OrderedMap<double>, ks_fractions),
               (std::vector<RightsConflict>, conflicts),
               (double, rights_score),
               (std::string, narrative),
               (OrderedMap<std::size_t>, ratings_left_out));

/// The comportment assessment isn't available: `comportment` is always null.
ORRIVANE_MODEL(ProjectComportment, (Json, comportment), (bool, graph_ready), (std::string, message));

/// The option's verdict on the project's records as they stand, stored on its contestations when there is one. It is
/// weighed again under the project's lock when anything was written to the project while it was weighed (a member's
/// new ratings, another verdict), so that one weighed before those never replaces one weighed on them.
ProjectRights weighed_and_stored(Connection& conn, const std::string& project_id, const std::string& option) {
  const std::uint64_t seen = conn.changes();
  ProjectRights rights = compute_project_rights_verdict(conn, project_id, option);
  const auto held = conn.lock();
  if (conn.changes() != seen) rights = compute_project_rights_verdict(conn, project_id, option);
  if (rights.judged()) {
    guarded("[COLLECTIVE RIGHTS]: Could not write verdict to contestation: ",
            [&] { update_rights_verdict(conn, project_id, option, name_of(rights.verdict)); });
  }
  return rights;
}

CollectiveRightsVerdict project_rights_verdict_endpoint(const std::string& name, const RightsVerdictRequest& request) {
  _authorize_by_session_id(request.session_id);
  const ProjectName project_name = _read_project_name(name);
  const std::string option = text::strip(request.option_name);
  if (option.empty()) throw http::Error(400, "option_name is required.");
  const LoadedProject project = _load_project(project_name);
  Connection& conn = project.pd.conn();
  const ProjectRights rights = weighed_and_stored(conn, project.pid, option);
  if (!rights.judged()) {
    throw http::Error(409, fmt::format("There is no verdict to give on {}: {}.", option, why_no_verdict(rights)));
  }
  CollectiveRightsVerdict reply{.verdict = rights.verdict,
                                .iis_found = rights.iis_found,
                                .iis_sets = rights.iis_sets,
                                .affected_agents = rights.affected_agents,
                                .ks_delta = rights.ks_delta,
                                .ks_fractions = rights.ks_fractions,
                                .conflicts = rights.conflicts,
                                .rights_score = rights.rights_score,
                                .ratings_left_out = rights.ratings_left_out};
  // The verdict is the graphs' and stands; only its narrative is the model's, which nobody may be paying for.
  std::optional<std::string> unpaid;
  guarded("[COLLECTIVE RIGHTS]: Narrative generation failed: ", [&] {
    reply.narrative = or_refusal(
                          [&] {
                            return generate_collective_rights_narrative(option, rights,
                                                                        read_option_ratings(conn, project.pid, option));
                          },
                          unpaid)
                          .value_or("");
  });
  if (unpaid) console::line("[COLLECTIVE RIGHTS]: No narrative — {}", *unpaid);
  return reply;
}

CoverageGapReport coverage_gaps_endpoint(const std::string& name, const CoverageGapsRequest& request) {
  const std::string key = _safe_project_name(name);
  return identify_coverage_gaps(normalised_options(request.options).size(), key);
}

ProjectComportment project_comportment_endpoint([[maybe_unused]] const std::string& name,
                                                [[maybe_unused]] const ProjectComportmentRequest& request) {
  return {.comportment = nullptr,
          .graph_ready = false,
          .message = "Project comportment assessment is pending rebuild against the project spec."};
}

}  // namespace

http::Routes verdict_routes() {
  return {
      {"POST",
       "/project/{name}/rights-verdict",
       project_rights_verdict_endpoint,
       {400, 404, 409},
       http::Route::DESCRIBED,
       "The option's rights verdict, stored on its contestations, with a `narrative` (\"\" when the model gave none) "
       "and `ratings_left_out`: participant to how many of their ratings could not be read and were not weighed. 409, "
       "with nothing stored, while a participant with ends has no rating of the option (their assessment could not "
       "rate it, or they have not been assessed on it), or when nobody's ratings and ends can be weighed."},
      {"POST", "/project/{name}/coverage-gaps", coverage_gaps_endpoint, {400, 422}},
      {"POST", "/project/{name}/comportment", project_comportment_endpoint},
  };
}

}  // namespace orrivane
