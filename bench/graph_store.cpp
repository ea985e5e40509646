#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace orrivane
