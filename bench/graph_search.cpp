/*
 * Times semantic search and the duplicate check on graphs of 1,000 and 2,000 generated Leaves.
 * Both go through one template, which fills the graph if needed, searches once untimed and then
 * times the same search repeatedly against a fixed limit.
 */
#include "engine/briefs/graph_search.h"

#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "engine/graph_building/duplicates.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

/// Times `search` on a graph of as many Leaves as the benchmark's argument, once their vectors are cached.
template <class Search>
void on_many_leaves(benchmark::State& state, Search search) {
  const test::Graph graph(fmt::format("leaves_{}", state.range(0)));
  // The benchmark library may call this function several times for one figure, and both benchmarks
  // use the same graph name, so Leaves are created only when none are there; a second fill would
  // repeat their ids.
  if (graph.count("(:Project)") == 0) {
    graph.conn().execute(R"(
        UNWIND range(1, $leaves) AS i
        CREATE (:Project {id: 'L' + string(i), name: 'Project ' + string(i), desc_text: 'Practising piece ' + string(i)}))",
                         {{"leaves", state.range(0)}});
  }
  search(graph.driver());
  for (auto _ : state) benchmark::DoNotOptimize(search(graph.driver()));
  bench::hold_to(state, {.seconds = 0.050});
}

void semantic_search(benchmark::State& state) {
  on_many_leaves(state, [](KuzuDriver& driver) { return _query_graph_semantic(&driver, "practising the violin"); });
}
BENCHMARK(semantic_search)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void duplicate_check(benchmark::State& state) {
  on_many_leaves(state, [](KuzuDriver& driver) {
    // The fetch of existing entries sits inside the search, so its time counts in each iteration
    // along with the comparison.
    return _e2_is_duplicate("Practising the violin", _e2_fetch_existing_for_dedup(driver));
  });
}
BENCHMARK(duplicate_check)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace orrivane
