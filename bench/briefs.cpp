#include <benchmark/benchmark.h>

#include "engine/briefs/cohesion.h"
#include "engine/briefs/situation_brief.h"
#include "graph_store/manifold.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

/// Every Leaf joins Boughs, and every tenth hinders a Root.
void add_leaves(const test::Graph& graph, std::size_t count) {
  for (const std::string_view bough : BOUGH_IDS) graph.branch(fmt::format("BRANCH_{}", bough), bough, bough);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string id = fmt::format("LEAF_{}", index);
    graph.leaf(id, id, fmt::format("BRANCH_{}", BOUGH_IDS[index % 8]));
    graph.edge(id, "FURTHERS", BOUGH_IDS[index / 8 % 8]);
    graph.edge(id, "FURTHERS", BOUGH_IDS[index / 64 % 8]);
    if (index % 10 == 0) graph.edge(id, "HINDERS", ROOT_IDS[index % 8]);
  }
}

void add_verdicts(const test::Graph& graph, int count) {
  graph.node("Person", "ORRIVANE_01");
  for (int index = 0; index < count; ++index) {
    const std::string id = fmt::format("TRACE_{}", index);
    const auto* verdict = index % 3 == 0 ? "HARD_VETO" : "APPROVED";
    graph.node("ManifoldPoint", id,
               {{"timestamp_ms", index}, {"verdict", verdict}, {"status", verdict}, {"formal_maxim", "I will " + id}});
    graph.edge("ORRIVANE_01", "TRACE", id);
  }
}

void unified_context_block(benchmark::State& state) {
  const test::Graph graph("briefs");
  graph.conn().transaction([&] {
    add_leaves(graph, 200);
    add_verdicts(graph, 500);
  });
  const auto before = graph.conn().statement_count();
  for (auto _ : state) benchmark::DoNotOptimize(generate_unified_context_block(&graph.driver()));
  state.counters["statements"] = {static_cast<double>(graph.conn().statement_count() - before),
                                  benchmark::Counter::kAvgIterations};
}
BENCHMARK(unified_context_block)->Iterations(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void bough_cohesion(benchmark::State& state) {
  const test::Graph graph(fmt::format("cohesion_{}", state.range()));
  graph.conn().transaction([&] { add_leaves(graph, state.range()); });
  for (auto _ : state) benchmark::DoNotOptimize(compute_bough_cohesion(graph.driver()));
}
BENCHMARK(bough_cohesion)->Arg(250)->Arg(1000)->Iterations(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrivane
