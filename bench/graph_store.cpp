#include <benchmark/benchmark.h>

#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/service_program.h"
#include "bench/table.h"
#include "graph_store/genesis.h"
#include "graph_store/geometry.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

void new_graph_with_manifold(benchmark::State& state) {
  delete_database(test::Graph("new").driver().db_path());  // Warms the heap.
  for (auto _ : state) {
    const test::Graph graph("new");
    state.PauseTiming();
    delete_database(graph.driver().db_path());
    state.ResumeTiming();
  }
  bench::hold_to(state, {.seconds = 0.150});
}
BENCHMARK(new_graph_with_manifold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void genesis_on_an_intact_manifold(benchmark::State& state) {
  const test::Graph graph("intact");
  for (auto _ : state) initialize_manifold_schema_kuzu(graph.driver());
  bench::hold_to(state, {.seconds = 0.020});
}
BENCHMARK(genesis_on_an_intact_manifold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void geometry_with_its_checkpoint(benchmark::State& state) {
  const test::Graph graph("intact");
  for (auto _ : state) recalculate_holarchic_geometry_kuzu(graph.driver());
}
BENCHMARK(geometry_with_its_checkpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

/// Graphs with the manifold and a few Leaves, opened one after another and kept open. The figure is what the process
/// grew by for each, after one was opened and closed to warm the heap.
void memory_of_an_open_graph(benchmark::State& state) {
  constexpr int GRAPHS = 8;
  delete_database(test::Graph("warm").driver().db_path());
  std::vector<test::Graph> graphs;
  graphs.reserve(GRAPHS);
  const double before_mb = bench::own_resident_mb();
  for (auto _ : state) {
    const double start = bench::seconds_now();
    for (int index = 0; index < GRAPHS; ++index) add_leaves(graphs.emplace_back(fmt::format("open_{}", index)), 5);
    state.SetIterationTime(bench::seconds_now() - start);
  }
  bench::report_value(state, (bench::own_resident_mb() - before_mb) / GRAPHS, "MB");
  state.counters["graphs"] = GRAPHS;
  bench::hold_to(state, {.seconds = 15});
}
BENCHMARK(memory_of_an_open_graph)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace orrivane
