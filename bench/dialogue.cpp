#include <benchmark/benchmark.h>

#include "bench/floor.h"
#include "bench/table.h"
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

constexpr std::size_t VERDICT_TURN = 3;

void script(test::ScriptedProvider& provider) {
  provider.otherwise("What matters most to you here, and why is that?");
  provider.when("\"recalled_premise\"", Json{{"move", "PROPOSE"},
                                             {"candidate_maxim", "I will tell my sister the truth."},
                                             {"latent_end", "keep her trust"}});
  provider.when("\"malformed_maxim\"", Json{{"impacts", {{{"id", "ROOT_CONNECTION"}, {"severity", "STRAIN"}}}}});
}

/// Times one turn of the conversation, on a graph of 200 Leaves, and beside it the same provider round trips and graph
/// statements sent directly.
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
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "talked_floor.db");

  double floor = 0;
  std::size_t statements = 0;
  std::size_t round_trips = 0;
  for (auto _ : state) {
    for (std::size_t turn = 0; turn < CONVERSATION.size(); ++turn) {
      const double start = bench::seconds_now();
      const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
        const Json reply = service.post("/dialogue/turn", {{"session_id", id}, {"input", CONVERSATION[turn]}}).json();
        if (json::text(reply, "verdict") == "APPROVED") ++state.counters["verdicts"].value;
      });
      if (turn != timed_turn) {
        bench::replay_statements(sent, *floor_graph);
        continue;
      }
      state.SetIterationTime(bench::seconds_now() - start);
      floor += bench::replay(sent, *floor_graph, provider);
      statements += sent.statements.size();
      round_trips += sent.requests.size();
    }
  }
  const auto per_turn = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_turn(floor);
  state.counters["statements"] = per_turn(static_cast<double>(statements));
  state.counters["round_trips"] = per_turn(static_cast<double>(round_trips));
  bench::hold_to(state, {.times_floor = 1.5, .seconds = timed_turn == VERDICT_TURN ? 0.100 : 0.015});
}

void in_milliseconds(benchmark::internal::Benchmark* timed) {
  timed->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
}
BENCHMARK_CAPTURE(dialogue_turn, phase_1, 0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, phase_2, 1)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, verdict, VERDICT_TURN)->Apply(in_milliseconds);

}  // namespace
}  // namespace orrivane
