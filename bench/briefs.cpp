/*
 * Times two computations over a filled graph: the unified context block and the cohesion of the
 * Boughs. Each benchmark fills a graph of its own before its loop, so the filling is not timed,
 * and passes its limit in seconds to bench::hold_to at the end.
 */
#include <benchmark/benchmark.h>

#include "bench/filled_graph.h"
#include "bench/table.h"
#include "engine/briefs/cohesion.h"
#include "engine/briefs/situation_brief.h"

namespace orrivane {
namespace {

void unified_context_block(benchmark::State& state) {
  const test::Graph graph("briefs");
  graph.conn().transaction([&] {
    add_leaves(graph, 200);
    add_verdicts(graph, 500);
  });
  // Read after the filling, so that the difference covers the loop alone. kAvgIterations divides
  // it by the runs: 120 statements over 30 runs would show as 4.
  const auto before = graph.conn().statement_count();
  for (auto _ : state) benchmark::DoNotOptimize(generate_unified_context_block(&graph.driver()));
  state.counters["statements"] = {static_cast<double>(graph.conn().statement_count() - before),
                                  benchmark::Counter::kAvgIterations};
  bench::hold_to(state, {.seconds = 0.030});
}
BENCHMARK(unified_context_block)->Iterations(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void bough_cohesion(benchmark::State& state) {
  const test::Graph graph(fmt::format("cohesion_{}", state.range()));
  graph.conn().transaction([&] { add_leaves(graph, state.range()); });
  for (auto _ : state) benchmark::DoNotOptimize(compute_bough_cohesion(graph.driver()));
  bench::hold_to(state, {.seconds = 0.050});
}
BENCHMARK(bough_cohesion)->Arg(250)->Arg(1000)->Iterations(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrivane
