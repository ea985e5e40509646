#include <benchmark/benchmark.h>

#include "bench/floor.h"
#include "graph_store/manifold.h"
#include "tests/harness/graph.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

/// 2,000 Leaves of ten people and 4,000 edges: each Leaf furthers a Bough, every other one a second Bough, and every
/// other one hinders a Leaf of someone else. Twenty verdicts lie behind it.
void fill(const test::Graph& graph) {
  constexpr std::size_t LEAVES = 2000;
  for (std::size_t index = 0; index < LEAVES; ++index) {
    const std::string id = fmt::format("leaf_{}", index);
    graph.leaf(id, id, BOUGH_IDS[index % BOUGH_IDS.size()], 0.8,
               {{"contributor", fmt::format("member_{}", index % 10)}});
    if (index % 2 == 0) graph.edge(id, "FURTHERS", BOUGH_IDS[index / 8 % BOUGH_IDS.size()], {{"weight", 0.4}});
  }
  for (std::size_t index = 1; index < LEAVES; index += 2) {
    graph.edge(fmt::format("leaf_{}", index), "HINDERS", fmt::format("leaf_{}", (index * 7 + 3) % LEAVES));
  }
  for (int index = 0; index < 20; ++index) {
    graph.node(
        "MetabolicPulse", fmt::format("pulse_{}", index),
        {{"timestamp_ms", index}, {"ie_score", 0.05 * index}, {"verdict", "APPROVED"}, {"maxim_text", "I will."}});
  }
}

void health_of_two_thousand_leaves(benchmark::State& state) {
  bench::ViewFloor floor;
  const test::WebService service(floor.answer());
  const test::Graph graph("healthy");
  if (graph.count("(:Project)") == 0) graph.conn().transaction([&] { fill(graph); });
  const std::string target =
      fmt::format("/graph/health?session_id={}", service.open({{"active_db", "~/.qrv-kg/healthy.db"}}));
  floor.time(state, graph.conn(), service.port(), target, 0.025);
}
BENCHMARK(health_of_two_thousand_leaves)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace orrivane
