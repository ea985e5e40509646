/*
 * Times the engine's work on a decision of four options: assessing them all against a graph of
 * 1,000 Leaves, and one turn of the dialogue that compares them. A scripted provider stands in for
 * the model, so replies are the same on every run. Each iteration records what the engine sent,
 * then replays it directly against a copy of the graph and the same provider. The sum of those
 * replays, averaged over the runs, is the floor beside which the engine's own time is set.
 */
#include <benchmark/benchmark.h>

#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "engine/decide/assessment.h"
#include "engine/decide/comparison.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

// The scripted ratings are built from these names, and the assessment is expected to return one
// result for each of the four.
const std::vector<DecideOption> FOUR_OPTIONS = {{"Move to Lyon", "A better salary, far from family"},
                                                {"Stay", "Keep the current role"},
                                                {"Go part-time", "More time for the band"},
                                                {"Retrain", "Two years of study"}};

/// A model that reads the whole tree, one domain and the tensions before it rates the four options.
void script_assessment(test::ScriptedProvider& provider) {
  provider.when("practically executable", Json{{"flag", "clean"}, {"issue", nullptr}});
  Json rated = Json::array();
  for (const DecideOption& option : FOUR_OPTIONS) {
    rated.push_back({{"name", option.name},
                     {"impacts",
                      {{{"id", "BOUGH_CARE"}, {"severity", "STRAIN"}, {"reason", "Less time."}},
                       {{"id", "BOUGH_MASTERY"}, {"severity", "STRENGTHEN"}, {"reason", "New skills."}}}}});
  }
  // The reply depends only on how many tool results the request already carries: none, one and two
  // each lead to another tool call, and three or more to the ratings. No position is kept between
  // requests, so a new assessment starts again at the first tool without a reset. The ratings are
  // captured by value because the local is gone by the time the provider answers.
  provider.answer_with([rated = Json{{"options", rated}}](const test::ProviderRequest& request) {
    switch (request.tool_results.size()) {
      case 0:
        return test::Reply::tool_call("get_all_commitments");
      case 1:
        return test::Reply::tool_call("get_bough_commitments", {{"bough_id", "BOUGH_CARE"}});
      case 2:
        return test::Reply::tool_call("get_existing_tensions");
      default:
        return test::Reply(rated);
    }
  });
}

// Shared by both benchmarks, and filled only when it holds no Project, so the 1,000 Leaves are
// added once.
const test::Graph& thousand_leaves() {
  static const test::Graph graph("decide_1000");
  if (graph.count("(:Project)") == 0) graph.conn().transaction([&] { add_leaves(graph, 1000); });
  return graph;
}

/// Rates four options, each checked against the situation first, on a graph of 1,000 Leaves; beside it the same
/// provider round trips and graph statements sent directly.
void assess_all_four_options(benchmark::State& state) {
  test::ScriptedProvider provider;
  script_assessment(provider);
  const test::Graph& graph = thousand_leaves();
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "decide_floor.db");
  double floor = 0;
  std::size_t statements = 0;
  std::size_t round_trips = 0;
  for (auto _ : state) {
    // Only what runs inside this lambda is recorded. Taking the console output and replaying come
    // after it and stay out of the time.
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      if (assess_options_agentic(FOUR_OPTIONS, &graph.driver(), "The offer ends in May.").size() != 4)
        state.SkipWithError("an option was lost");
    });
    test::sandbox().console.take_output();
    state.SetIterationTime(sent.seconds);
    floor += bench::replay(sent, *floor_graph, provider);
    statements += sent.statements.size();
    round_trips += sent.requests.size();
  }
  // Turns a sum over all iterations into a mean: 160 round trips in 20 runs would be reported as
  // 8.
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_run(floor);
  state.counters["statements"] = per_run(static_cast<double>(statements));
  state.counters["round_trips"] = per_run(static_cast<double>(round_trips));
  bench::hold_to(state, {.times_floor = 1.5});
}
// With manual time the library counts only what SetIterationTime was given. The fixed 20
// iterations also bound the replays, which that time doesn't show.
BENCHMARK(assess_all_four_options)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

/// One turn of the comparison dialogue over the four assessed options, with a dialogue of twelve lines so far: its
/// two model calls, beside the same round trips sent directly.
void comparison_turn(benchmark::State& state) {
  test::ScriptedProvider provider;
  script_assessment(provider);
  // The turn's two calls are told apart by a phrase in each: the first is answered with a
  // structured object, the second with the plain text of the reply.
  provider.when("CALL A (STRUCTURE)", Json{{"socratic_move", "PROBE"},
                                           {"primary_tension", "Pay or family."},
                                           {"implicated_ends", {"Family"}},
                                           {"response_seed", "Ask about family."}});
  provider.when("CALL B (VOICE)", "What would your family say about Lyon?");
  const test::Graph& graph = thousand_leaves();
  // The turn needs assessed options, so they are made once here by the same assessment that the
  // benchmark above times. That is why its script is loaded too.
  const Json options_cache = assess_options_agentic(FOUR_OPTIONS, &graph.driver());
  // The parentheses matter: this is the count-and-value constructor, which gives twelve equal
  // lines. The history is const, so it doesn't grow and every turn is given the same dialogue.
  const std::vector<std::string> history(12, "Person: I keep going back and forth between them.");
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "decide_turn_floor.db");
  const auto take_a_turn = [&] {
    const ComparisonTurnResult turn =
        run_wisdom_comparison_turn(options_cache, "A brief of the person.", history, "Which serves my family?");
    if (!turn.response) state.SkipWithError("the turn gave no reply");
  };
  take_a_turn();  // The first turn of a process costs more than those after it, which the figure is of.
  double floor = 0;
  std::size_t round_trips = 0;
  for (auto _ : state) {
    const bench::Sent sent = bench::record(graph.conn(), provider, take_a_turn);
    test::sandbox().console.take_output();
    state.SetIterationTime(sent.seconds);
    floor += bench::replay(sent, *floor_graph, provider);
    round_trips += sent.requests.size();
  }
  // Both counters are means per turn, so they can be set beside the reported time, which is also
  // per iteration.
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  state.counters["round_trips"] = static_cast<double>(round_trips) / static_cast<double>(state.iterations());
  bench::hold_to(state, {.times_floor = 1.5});
}
BENCHMARK(comparison_turn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace orrivane
