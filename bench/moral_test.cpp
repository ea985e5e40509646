/*
 * Runs a new maxim through the moral test in each of 30 iterations, settles its verdict, and sets
 * the time against the same traffic replayed on a copy of the graph.
 */
#include "engine/moral_test/moral_test.h"

#include <benchmark/benchmark.h>

#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/reflexes.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

/// The longest road, from the triage through the echo and the narrative to the weights and the settled trace, with a
/// provider that answers at once; beside it the same provider round trips and graph statements sent directly.
void whole_moral_test(benchmark::State& state) {
  const test::Graph graph("moral_test");
  graph.conn().transaction([&] {
    add_leaves(graph, 200);
    add_verdicts(graph, 500);
  });
  // Read before the loop, so that loading the ends is no part of the figure.
  const ManifoldMap ends = get_manifold_map(graph.driver());
  test::sandbox().configure("PHYSICS_ECHO", true);
  test::ScriptedProvider provider;
  provider.otherwise("Some prose from the model.");
  // Prompts that contain these words get ratings as JSON; the others get the prose above.
  provider.when("VALID IDS", R"({"impacts": [{"id": "ROOT_JUSTICE", "severity": "DEGRADE"},
      {"id": "ROOT_REASON", "severity": "STRAIN"}, {"id": "ROOT_CONNECTION", "severity": "DEGRADE"}]})");

  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "moral_test_floor.db");
  bench::FloorSums timing;
  int round = 0;
  for (auto _ : state) {
    const std::string maxim = fmt::format("I will keep {} coins for myself", ++round);
    Json extraction{{"maxim_complete", true},
                    {"is_affirmed", true},
                    {"llm_verdict", "APPROVED"},
                    {"proposed_end", maxim},
                    {"formal_maxim", maxim}};
    // Settling needs the trace id that the session returns, and lies within the record, so its
    // statements count too.
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      const JudgmentData judgment = run_orrivane_session(maxim, graph.driver(), ends, extraction);
      finalize_manifold_point_verdict(graph.driver(), judgment.trace_id, judgment.verdict());
      if (judgment.decision != SessionDecision::VERIFIED) state.SkipWithError("the maxim was not applied");
    });
    timing.add(sent, *floor_graph, provider, state);
    test::sandbox().console.take_output();
  }
  timing.report(state);
  // The limit is in seconds, the row in milliseconds: 0.100 allows 100 ms.
  bench::hold_to(state, {.seconds = 0.100});
}
BENCHMARK(whole_moral_test)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrivane
