/*
 * Times two views, the listing and the tree, of a graph with a thousand Leaves through the web
 * service. The graph is filled once, a session is opened on it, and `ViewFloor` then times the
 * request against its floor and the limit given at registration.
 */
#include <benchmark/benchmark.h>

#include "bench/floor.h"
#include "graph_store/manifold.h"
#include "tests/harness/graph.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

/// 1,000 Leaves on 40 Branches. Each also furthers a Bough, and every tenth is a sub-task.
void fill(const test::Graph& graph) {
  constexpr std::size_t BRANCHES = 40;
  for (std::size_t index = 0; index < BRANCHES; ++index) {
    graph.branch(fmt::format("branch_{}", index), fmt::format("Branch {}", index), BOUGH_IDS[index % BOUGH_IDS.size()]);
  }
  // Each Branch gets 25 Leaves, since index % 40 goes round 25 times.
  for (std::size_t index = 0; index < 1000; ++index) {
    const std::string id = fmt::format("leaf_{}", index);
    graph.leaf(id, fmt::format("A commitment of ordinary length, number {}", index),
               fmt::format("branch_{}", index % BRANCHES));
    graph.edge(id, "FURTHERS", BOUGH_IDS[index % BOUGH_IDS.size()], {{"weight", 0.5}});
    // Index 9 puts leaf_9 under leaf_8, index 19 puts leaf_19 under leaf_18, and so on: 100
    // sub-tasks.
    if (index % 10 == 9) graph.edge(fmt::format("leaf_{}", index - 1), "CONTAINS", id);
  }
}

void view_of_a_thousand_leaves(benchmark::State& state, const char* path, double limit_seconds) {
  // Declared first, since the service is built from its answer and must be gone before it.
  bench::ViewFloor floor;
  const test::WebService service(floor.answer());
  const test::Graph graph("viewed");
  // The library may call this function several times, so a graph that already has its Leaves is
  // left as it is.
  if (graph.count("(:Project)") == 0) graph.conn().transaction([&] { fill(graph); });
  const std::string target =
      fmt::format("{}?session_id={}", path, service.open({{"active_db", "~/.qrv-kg/viewed.db"}}));
  floor.time(state, graph.conn(), service.port(), target, limit_seconds);
}
BENCHMARK_CAPTURE(view_of_a_thousand_leaves, listing, "/nodes/list", 0.025)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(view_of_a_thousand_leaves, tree, "/tree/data", 0.050)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace orrivane
