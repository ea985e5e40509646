#include <benchmark/benchmark.h>

#include "graph_store/manifold.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

/// Through Phases 1 and 2 to the verdict, and out of its graph offer.
constexpr std::array CONVERSATION{"Should I tell my sister the truth?", "I ought to keep her trust.", "yes", "I must",
                                  "no"};

void script(test::ScriptedProvider& provider) {
  provider.otherwise("What matters most to you here, and why is that?");
  provider.when("\"recalled_premise\"", Json{{"move", "PROPOSE"},
                                             {"candidate_maxim", "I will tell my sister the truth."},
                                             {"latent_end", "keep her trust"}});
  provider.when("\"malformed_maxim\"", Json{{"impacts", {{{"id", "ROOT_CONNECTION"}, {"severity", "STRAIN"}}}}});
}

/// Times one turn of the conversation, on a graph of 200 Leaves.
void dialogue_turn(benchmark::State& state, std::size_t timed_turn) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  script(provider);
  const test::WebService service;
  const test::Graph graph("talked");
  if (graph.count("(:Project)") == 0) {
    for (std::size_t index = 0; index < 200; ++index) {
      graph.leaf(fmt::format("leaf_{}", index), fmt::format("Commitment {}", index),
                 BOUGH_IDS[index % BOUGH_IDS.size()]);
    }
  }
  const std::string id = service.open({{"active_db", "~/.qrv-kg/talked.db"}});

  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t turn = 0; turn < CONVERSATION.size(); ++turn) {
      if (turn == timed_turn) state.ResumeTiming();
      const Json reply = service.post("/dialogue/turn", {{"session_id", id}, {"input", CONVERSATION[turn]}}).json();
      if (turn == timed_turn) state.PauseTiming();
      if (json::text(reply, "verdict") == "APPROVED") ++state.counters["verdicts"].value;
    }
    state.ResumeTiming();
  }
}

void in_milliseconds(benchmark::internal::Benchmark* timed) {
  timed->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(20);
}
BENCHMARK_CAPTURE(dialogue_turn, phase_1, 0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, phase_2, 1)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, verdict, 3)->Apply(in_milliseconds);

}  // namespace
}  // namespace orrivane
