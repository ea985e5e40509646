/*
 * Rates a team's options one request at a time, keeps the ratings in the session, and lets the
 * team talk them over with a counsellor. An option has to be assessed first, since a turn with
 * nothing kept is refused with a 400. Ratings and dialogue lie under two keys of the session's
 * dialogue state, beside the open deliberation's id and problem, and clearing resets all four.
 * Each handler holds its session until it returns, and those that change it touch it afterwards.
 */
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/decide/decision.h"
#include "api/http/message.h"
#include "api/organisation_mediation/routes.h"
#include "engine/organisation/deliberation.h"
#include "engine/organisation/option_assessment.h"
#include "engine/organisation/team_comparison.h"
#include "graph_store/connection.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(AssessOrgOptionRequest,
               (std::string, session_id),
               (std::string, option_name),
               (std::string, option_desc, ""),
               (std::string, proposer_id),
               (std::string, context_id, ""));

ORRIVANE_MODEL(TeamComparisonTurnRequest,
               (std::string, session_id),
               (std::string, user_input),
               (std::string, search_context, ""));

/// The assessments as they are kept, and the deliberation that the session has open.
ORRIVANE_MODEL(TeamComparisonCache,
               (std::string, session_id),
               (Json, options),
               (std::int64_t, count),
               (std::string, context_id),
               (std::string, problem_statement));
ORRIVANE_MODEL(TeamComparisonCleared, (bool, ok));

constexpr auto CACHE = "org_comparison_cache";
constexpr auto HISTORY = "org_comparison_history";

/// The list under the key, made when it is missing or of another kind.
Json& list_at(OrrivaneSession& session, const char* key) {
  // The reference points into the session's own state, so what a caller appends is kept without
  // writing the list back.
  Json& list = session.dialogue_state[key];
  if (!list.is_array()) list = Json::array();
  return list;
}

OrgOptionAssessment org_decide_assess(const AssessOrgOptionRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  // A verdict for a deliberation that isn't there would be recorded on nothing, so nobody pays for it.
  if (!request.context_id.empty() && !get_deliberation_context_state(*driver, request.context_id).error.empty()) {
    // The exception is built only for its wording. An empty context id skips this check, so an
    // option can be assessed outside a deliberation.
    throw http::Error(400, UnknownContext(request.context_id).what());
  }
  OrgOptionAssessment assessment;
  try {
    assessment = assess_org_option_impact(request.option_name, request.option_desc, request.proposer_id, *driver,
                                          request.context_id);
  } catch (const OptionNotRated&) {
    // Thrown before the cache is reached, so an option that could not be rated leaves the kept
    // assessments as they were.
    throw model_unanswered("The option could not be rated");
  }
  Json& cache = list_at(*session, CACHE);
  keep_assessment(cache, assessment, request.option_name);
  session->touch();
  return assessment;
}

TeamComparisonResult org_decide_turn(const TeamComparisonTurnRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const Json& cache = json::list(session->dialogue_state, CACHE);
  if (cache.empty())
    throw http::Error(400, "No options assessed yet: assess one first, and then talk the options through.");
  // Read before this turn's lines are added, so a second run below sees the same dialogue as the
  // first.
  const std::vector<std::string> history = json::texts(session->dialogue_state, HISTORY);
  const auto turn = [&](std::string_view search_context) {
    return run_team_comparison_turn(cache, history, request.user_input, search_context);
  };
  TeamComparisonResult result = turn(request.search_context);
  // At most one search per request: with an empty search context and a query in the answer, the
  // turn runs again on what was found and its result replaces the first. When nothing is found the
  // first result stands, and a request that brought its own context gets any new query back
  // unsearched.
  if (result.search_query && !result.search_query->empty() && request.search_context.empty()) {
    guarded("[org/decide/turn] Tavily retry failed: ", [&] {
      if (const std::optional<std::string> found = searched(*result.search_query)) result = turn(*found);
    });
  }
  // A counsellor who could not be asked is no line of the dialogue, and the team is told so, as every conversation
  // tells a turn that the model left unanswered, instead of reading it.
  if (!result.search_query &&
      (result.response.value_or("").empty() || result.response == TEAM_COMPARISON_UNAVAILABLE)) {
    // Leaves before the history is written, so the team can send the same line again without it
    // standing there twice.
    throw http::Error(502, turn_unanswered());
  }
  // Team and counsellor lines are added as a pair, or not at all when the result has no response.
  if (result.response) {
    Json& lines = list_at(*session, HISTORY);
    lines.push_back("Team: " + request.user_input);
    lines.push_back("Counselor: " + *result.response);
  }
  session->touch();
  return result;
}

TeamComparisonCache org_decide_cache(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const Json& options = json::list(session->dialogue_state, CACHE);
  return {
      .session_id = session_id,
      .options = options,
      .count = std::ssize(options),
      .context_id = json::text(session->dialogue_state, "active_decide_context_id"),
      .problem_statement = json::text(session->dialogue_state, "active_decide_problem"),
  };
}

TeamComparisonCleared org_decide_cache_clear(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  Json& state = session->dialogue_state;
  // The dialogue goes with the options it was about; otherwise the next counsellor turn would read
  // talk of options no longer kept. Only session state is reset, with no graph opened.
  state[CACHE] = Json::array();
  state[HISTORY] = Json::array();
  state["active_decide_context_id"] = "";
  state["active_decide_problem"] = "";
  session->touch();
  return {.ok = true};
}

}  // namespace

http::Routes team_decide_routes() {
  return {
      {"POST", "/org/decide/assess", org_decide_assess, {400, 502}},
      {"POST", "/org/decide/turn", org_decide_turn, {400, 502}},
      {"GET", "/org/decide/cache/{session_id}", org_decide_cache},
      {"DELETE", "/org/decide/cache/{session_id}", org_decide_cache_clear},
  };
}

}  // namespace orrivane
