/*
 * Answers the six POST requests that carry a person from their stated arguments to a logged
 * choice. Each handler first takes hold of the session by its id, reads the assessed options and
 * earlier results from it, calls the engine, and touches the session before replying. The
 * confirmed arguments that the restructuring keeps go into the synthesis opening and into each
 * turn. The tension analysis, the opening and the turns add what was said to the history, which
 * the turns read back. All but the restructuring call `require_assessed` first.
 */
#include "api/core/who_pays.h"
#include "api/decide/decision.h"
#include "api/decide/routes.h"
#include "api/records/records.h"
#include "engine/decide/arguments.h"
#include "engine/decide/comparison.h"
#include "engine/decide/narrative.h"
#include "engine/decide/synthesis.h"
#include "engine/decide/tension.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// An empty `correction`, the default, reaches the engine as no correction at all.
ORRIVANE_MODEL(RestructureArgumentsRequest,
               (std::string, session_id),
               (std::vector<std::string>, option_names),
               (std::string, raw_arguments),
               (std::string, correction, ""));

// Without `search_queries` the analysis runs on an empty search context.
ORRIVANE_MODEL(AnalyseTensionsRequest,
               (std::string, session_id),
               (std::string, tension_statement),
               (std::vector<std::string>, search_queries, std::vector<std::string>{}));

ORRIVANE_MODEL(SynthesisOpeningRequest, (std::string, session_id));

// A `search_context` that isn't empty also keeps the turn from making a search of its own.
ORRIVANE_MODEL(WisdomTurnRequest,
               (std::string, session_id),
               (std::string, user_input),
               (std::string, search_context, ""));

ORRIVANE_MODEL(DecideNarrativeRequest, (std::string, session_id));

ORRIVANE_MODEL(DecideChooseRequest,
               (std::string, session_id),
               (std::string, chosen));

/// The structure is the engine's record; after a failure it holds only `_error`, which `error` repeats.
ORRIVANE_MODEL(ArgumentsRestructured,
               (Json, structured),
               (std::string, display_text),
               (std::optional<std::string>, error));
// `searches_run` holds only the stripped queries that found text, so it may be shorter than the
// list requested.
ORRIVANE_MODEL(TensionsAnalysed, (std::string, response), (std::vector<std::string>, searches_run));
ORRIVANE_MODEL(SynthesisOpening, (std::string, response));
ORRIVANE_MODEL(DecisionNarrative, (std::string, narrative));
ORRIVANE_MODEL(DecisionChosen, (bool, ok));

constexpr std::string_view NOTHING_ASSESSED = "No options assessed yet.";
/// What the narrative and the choice answer before any assessment: what the person can do about it.
constexpr std::string_view NOTHING_ASSESSED_YET = "No options assessed yet: assess them with Assess all first.";

/// A kept text of the dialogue state; the empty text when there is none.
std::string state_text(const OrrivaneSession& session, std::string_view key) {
  return json::text(session.dialogue_state, key);
}

// Needs no assessment beforehand: a name that the cache doesn't hold is still passed on, with an
// empty description.
ArgumentsRestructured individual_decide_restructure(const RestructureArgumentsRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const Json& cache = comparison_cache(*session);
  // Pairs a requested name with the description of the first cache entry that `has_name` matches,
  // so the engine sees the option as it was assessed.
  const auto option = [&](const std::string& name) {
    const auto assessed = std::ranges::find_if(cache, [&](const Json& entry) { return has_name(entry, name); });
    return DecideOption{.name = name, .desc = assessed == cache.end() ? "" : json::text(*assessed, "description")};
  };
  const Json structured =
      restructure_arguments(lists::map(request.option_names, option), request.raw_arguments,
                            request.correction.empty() ? std::nullopt : std::optional(request.correction));
  // An empty `_error` counts as success; the three uses below all turn on it.
  const std::string error = json::text(structured, "_error");
  // A failed attempt is not stored, so arguments confirmed earlier stay in force for the opening
  // and the turns.
  if (error.empty()) session->dialogue_state["ind_comparison_restructured"] = structured;
  session->touch();
  return {.structured = structured,
          .display_text = error.empty() ? _format_restructure_display(structured) : "",
          .error = error.empty() ? std::nullopt : std::optional(error)};
}

// Runs the caller's searches one after another, then gives the engine the cache, the statement,
// the graph's context and all the text found in a single call.
TensionsAnalysed individual_decide_analyse(const AnalyseTensionsRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  require_assessed(*session, NOTHING_ASSESSED);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::optional<std::string> context = decision_context(*session, *driver, "individual/decide/analyse");

  std::string search_context;
  std::vector<std::string> searches_run;
  for (const std::string& entry : request.search_queries) {
    // A query of blanks alone strips to nothing and is skipped without a search.
    const std::string query = text::strip(entry);
    if (query.empty()) continue;
    // The guard goes around each query and not around the loop, so a search that fails costs its
    // own text and the others keep theirs.
    guarded(fmt::format("[individual/decide/analyse] Tavily failed for '{}': ", query), [&] {
      // No result and an empty result are treated alike: neither leaves a heading in the context
      // or a name in `searches_run`.
      const std::string found = searched(query).value_or("");
      if (found.empty()) return;
      // For the query " rent " the heading reads "--- Search: rent ---", with the text found on
      // the lines below it.
      search_context += fmt::format("\n--- Search: {} ---\n{}\n", query, found);
      searches_run.push_back(query);
    });
  }
  const std::string response =
      run_tension_analysis(comparison_cache(*session), request.tension_statement, context.value_or(""), search_context,
                           state_text(*session, "ind_decide_situation"));
  // An empty response still goes back to the caller but leaves no trace in the history, so the
  // statement isn't kept without its answer.
  if (!response.empty())
    add_to_history(*session, {"Person (tensions stated): " + request.tension_statement, "Counselor: " + response});
  session->touch();
  return {.response = response, .searches_run = searches_run};
}

SynthesisOpening individual_decide_synthesize(const SynthesisOpeningRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  require_assessed(*session, NOTHING_ASSESSED);
  const std::string response = generate_wisdom_synthesis_opening(
      comparison_cache(*session), json::object(session->dialogue_state, "ind_comparison_restructured"),
      state_text(*session, "_context_block"));
  // The fallback text is shown to the person but not recorded; otherwise later turns would read it
  // as something the counsellor had said.
  if (response != SYNTHESIS_FALLBACK) add_to_history(*session, {"Counselor: " + response});
  session->touch();
  return {.response = response};
}

/// A turn of the comparison, and what came of it: `outcome` is "done", or "failed" when the counsellor gave nothing to
/// keep, which the dialogue did not take. A call that nobody pays for ends the request with 502.
ORRIVANE_MODEL(ComparisonTurnReply,
               (std::optional<std::string>, response),
               (std::optional<std::string>, search_query),
               (std::string, outcome, "done"));

// Makes one call to the engine, or two when the first asks for a search and the request brought no
// search text. The history grows only after the last call, and only when there is counsel to keep.
ComparisonTurnReply individual_decide_turn(const WisdomTurnRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  require_assessed(*session, NOTHING_ASSESSED);
  const Json& state = session->dialogue_state;
  // Read before any call, so both calls see the same past; the person's new input goes in
  // separately as `user_input`.
  const std::vector<std::string> history = json::texts(state, "ind_comparison_history");
  // Only the search context differs between the first call and the second.
  const auto turn = [&](std::string_view search_context) {
    return run_wisdom_comparison_turn(comparison_cache(*session), state_text(*session, "_context_block"), history,
                                      request.user_input, search_context,
                                      json::object(state, "ind_comparison_restructured"));
  };
  ComparisonTurnResult result = turn(request.search_context);
  // One search at most: if the second call asks for another, its query is handed back to the
  // caller and not followed here.
  if (result.search_query && request.search_context.empty()) {
    guarded("[individual/decide/turn] Tavily retry failed: ", [&] {
      // `result` is replaced only once the second call has returned. When the search gives
      // nothing, or either step throws, the first result stands.
      if (const std::optional<std::string> found = searched(*result.search_query)) result = turn(*found);
    });
  }
  const bool counselled = result.response && !result.response->empty() && !result.unavailable;
  if (counselled) add_to_history(*session, {"Person: " + request.user_input, "Counselor: " + *result.response});
  session->touch();
  // A query with no response is a request for a search, so it counts as "done" though nothing was
  // recorded. A query beside an empty response is neither counsel nor a search, and comes out as
  // "failed".
  const bool searching = result.search_query && !result.response;
  // The two flags are worked out before this point because the moves empty `result`.
  return {.response = std::move(result.response),
          .search_query = std::move(result.search_query),
          .outcome = counselled || searching ? "done" : "failed"};
}

// Reads the cache, the situation and the context block; the narrative is returned and not written
// into the session here.
DecisionNarrative individual_decide_narrative(const DecideNarrativeRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  require_assessed(*session, NOTHING_ASSESSED_YET);
  const std::string narrative = generate_decide_narrative(
      comparison_cache(*session), state_text(*session, "ind_decide_situation"), state_text(*session, "_context_block"));
  session->touch();
  return {.narrative = narrative};
}

// The name is checked against the cache before anything is logged, so a name that was not assessed
// ends in a 400 and leaves no entry.
DecisionChosen individual_decide_choose(const DecideChooseRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  require_assessed(*session, NOTHING_ASSESSED_YET);
  const std::string chosen = text::strip(request.chosen);
  const Json& cache = comparison_cache(*session);
  const bool assessed = std::ranges::any_of(cache, [&](const Json& option) { return has_name(option, chosen); });
  if (!assessed) throw http::Error(400, fmt::format("'{}' is not among the assessed options.", chosen));
  // The entry takes a copy of the whole cache beside the choice, so the options passed over go to
  // the log as well.
  _append_decide_log_entry(session->active_db, state_text(*session, "ind_decide_situation"),
                           {cache.begin(), cache.end()}, chosen);
  session->touch();
  return {.ok = true};
}

}  // namespace

// The restructuring alone declares no 400, as it is the one handler that doesn't call for an
// assessment.
http::Routes decide_dialogue_routes() {
  return {
      {"POST", "/individual/decide/restructure", individual_decide_restructure},
      {"POST", "/individual/decide/analyse", individual_decide_analyse, {400}},
      {"POST", "/individual/decide/synthesize", individual_decide_synthesize, {400}},
      {"POST", "/individual/decide/choose", individual_decide_choose, {400}},
      {"POST", "/individual/decide/narrative", individual_decide_narrative, {400}},
      {"POST", "/individual/decide/turn", individual_decide_turn, {400}},
  };
}

}  // namespace orrivane
