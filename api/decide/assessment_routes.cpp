/*
 * Serves the endpoints that rate a person's options singly or together, check the graph's
 * readiness and the options' feasibility, and read or clear the kept ratings. Each handler first
 * gets its session through _session_or_404. Ratings live in the session's dialogue_state under
 * ind_comparison_cache: the single route adds to that list, the assess-all route replaces it and
 * the clear route empties it. The readiness and feasibility handlers only return their results and
 * do not store them there.
 */
#include "api/core/assessed.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/decide/decision.h"
#include "api/decide/routes.h"
#include "engine/audit/graph_gaps.h"
#include "engine/decide/feasibility.h"
#include "engine/decide/option_impact.h"
#include "engine/decide/readiness.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(AssessIndOptionRequest,
               (std::string, session_id),
               (std::string, option_name),
               (std::string, option_desc, ""));

// The options stay raw JSON, so an element that is no record gets as far as cleaned_options, which
// drops it, and does not fail a typed conversion here.
ORRIVANE_MODEL(AssessAllOptionsRequest,
               (std::string, session_id),
               (std::vector<Json>, options),
               (std::string, situation, ""));

ORRIVANE_MODEL(ReadinessCheckRequest,
               (std::string, session_id),
               (std::vector<Json>, options),
               (std::string, situation, ""));

ORRIVANE_MODEL(FeasibilityCheckRequest,
               (std::string, session_id),
               (std::vector<Json>, options),
               (std::string, situation, ""));

ORRIVANE_MODEL(OptionsAssessed, (std::vector<OptionAssessment>, results));
/// The assessments as they are kept, each of the shape that its route gave it.
ORRIVANE_MODEL(ComparisonCache, (std::string, session_id), (Json, options), (std::int64_t, count));
ORRIVANE_MODEL(ComparisonCleared, (bool, ok));

// Rates one option against the graph and the decision context, then files the result in the cache.
// It takes no situation and leaves the stored one as it was.
Json individual_decide_assess(const AssessIndOptionRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::optional<std::string> context = decision_context(*session, *driver, "individual/decide/assess");
  const Json assessment =
      assess_option_impact(request.option_name, request.option_desc, driver.get(), context.value_or(""));

  // operator[] creates a missing key as null. Null, or any other value that is not a list, becomes
  // an empty list, because keep_assessment searches it and appends to it.
  Json& cache = session->dialogue_state["ind_comparison_cache"];
  if (!cache.is_array()) cache = Json::array();
  // The name is passed exactly as the client sent it, untrimmed; an earlier entry is replaced only
  // when its stored `name` equals it to the letter.
  keep_assessment(cache, assessment, request.option_name);
  // _session_or_404 does not count as activity, so the handler marks it, and only once the result
  // is kept: a rating that throws leaves the session untouched.
  session->touch();
  return assessment;
}

OptionsAssessed individual_decide_assess_all(const AssessAllOptionsRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::vector<DecideOption> options = cleaned_options(request.options);
  // Checked before the graph is opened, so a request with too few named options ends without graph
  // work or a rating.
  require_two_options(options);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  OptionsAssessed reply{.results =
                            assessed([&] { return assess_options_agentic(options, driver.get(), request.situation); })};
  // Written only after the engine has answered, so an exception above leaves the earlier ratings
  // and situation in place. The whole list is replaced, including single ratings of options that
  // this request does not name.
  session->dialogue_state["ind_comparison_cache"] = reply.results;
  session->dialogue_state["ind_decide_situation"] = request.situation;
  session->touch();
  return reply;
}

ComparisonCache individual_decide_cache(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  // The reference may point into the session's state, which is why the session is held until the
  // reply has its own copy of the list.
  const Json& options = comparison_cache(*session);
  return {.session_id = session_id, .options = options, .count = std::ssize(options)};
}

// Empties the ratings, the history and the situation. The context block in dialogue_state is not
// touched, so the next assessment can use it again.
ComparisonCleared individual_decide_cache_clear(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  session->dialogue_state["ind_comparison_cache"] = Json::array();
  session->dialogue_state["ind_comparison_history"] = Json::array();
  session->dialogue_state["ind_decide_situation"] = "";
  // The reasons were given for the options just cleared: a fresh start is not counselled from them.
  session->dialogue_state.erase("ind_comparison_restructured");
  session->touch();
  return {.ok = true};
}

Json individual_decide_readiness_check(const ReadinessCheckRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::vector<DecideOption> options = cleaned_options(request.options);
  require_two_options(options);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const GraphReadiness readiness = check_graph_readiness(options, *driver, request.situation);
  Json answer = readiness;
  // Explanations are sought only when the graph is not ready and at least one Bough is empty.
  // Otherwise the field is an empty object, so a client finds it in either case.
  answer["explanations"] = readiness.status == ReadinessStatus::READY || readiness.empty_boughs.empty()
                               ? Json::object()
                               : explain_bough_gaps(options, readiness.empty_boughs);
  // Takes the graph alone, so these gaps do not depend on the options or the situation sent.
  answer["active_gaps"] = compute_graph_gaps(driver.get());
  if (!readiness.domains_named) answer["domains_named"] = false;  // so that all eight are not taken for the model's
  return answer;
}

// Checks the options one after another, and needs neither a graph nor two options: with none
// named, `results` is an empty list. An exception from one check ends the request, and the results
// gathered before it are not returned.
Json individual_decide_feasibility_check(const FeasibilityCheckRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  Json results = Json::array();
  for (const DecideOption& option : cleaned_options(request.options)) {
    const FeasibilityFlag flag = check_option_feasibility(option.name, option.desc, request.situation);
    results.push_back({{"name", option.name}, {"flag", flag.flag}, {"issue", flag.issue}});
    if (!flag.checked) results.back()["checked"] = false;  // so that the clean flag is not taken for an all-clear
  }
  return {{"results", results}};
}

}  // namespace

// The descriptions are what a client learns of fields that are there only sometimes. `checked` and
// `domains_named` are added only as false, so a missing one has to be read as true. A handler
// whose reply changes needs its text here changed with it.
http::Routes decide_assessment_routes() {
  return {
      {"POST",
       "/individual/decide/assess",
       individual_decide_assess,
       {400},
       http::Route::DESCRIBED,
       "The option's assessment as it is kept: `name`, `description`, `ie`, `verdict`, `impact_list` (the ratings "
       "that could be read), `pc_personal` and `coverage_gaps`. One that could not be rated is only `name`, `ie` 0, "
       "`verdict` \"UNKNOWN\", an empty `impact_list` and an empty `pc_personal`. `unreadable_ratings` is there, "
       "in either, only when ratings of the model's could not be read and were not weighed: how many. "
       "`ambiguous_entries` (true) is there only on an unrated option whose entries in the model's reply could not be "
       "told apart: two named it, or one named it beside another option."},
      {"POST",
       "/individual/decide/readiness-check",
       individual_decide_readiness_check,
       {400, 502},
       http::Route::DESCRIBED,
       "Whether the graph is ready for the decision: `status`, `implicated_boughs`, `empty_boughs`, `wired_boughs`, "
       "`explanations` (an empty Bough's id to why it matters here) and `active_gaps`. `domains_named` is there, "
       "false, only when the model named no Bough and all eight stand in for the decision's. 502 when nobody pays for "
       "the model's calls, with the reason."},
      {"POST",
       "/individual/decide/feasibility-check",
       individual_decide_feasibility_check,
       {502},
       http::Route::DESCRIBED,
       "`results`: for each named option its `name`, `flag` (\"clean\" or \"flagged\") and `issue` (text or null). "
       "`checked` is there, false, only where the check could not be made, so that \"clean\" says nothing. 502 when "
       "nobody pays for the model's calls, with the reason."},
      {"POST",
       "/individual/decide/assess-all",
       individual_decide_assess_all,
       {400, 502},
       http::Route::DESCRIBED,
       "`results`: each option's assessment, as the single assessment gives it, with `feasible` and "
       "`feasibility_note`. `feasible` is null, and `feasibility_checked` false, where the check against the "
       "situation got no answer: whether it can be done is then unknown. 502 when no reply rated the options."},
      {"GET", "/individual/decide/cache/{session_id}", individual_decide_cache},
      {"DELETE", "/individual/decide/cache/{session_id}", individual_decide_cache_clear},
  };
}

}  // namespace orrivane
