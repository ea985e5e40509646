#include <benchmark/benchmark.h>

#include "bench/conversation.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "graph_store/manifold.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

using bench::CONVERSATION;
using bench::VERDICT_TURN;

/// As many verdicts as the dialogue records: each a trace of the person and a pulse.
void record_verdicts(const test::Graph& graph, std::int64_t count) {
  graph.node("Person", "ORRIVANE_01");
  graph.conn().execute(R"(
      UNWIND range(1, $count) AS i
      CREATE (:ManifoldPoint {id: 'TRACE_' + string(i), timestamp_ms: i, depth: 1, formal_maxim: 'I will keep promise ' + string(i),
                              verdict: 'APPROVED', status: 'APPROVED', ie_score: 0.15}))",
                       {{"count", count}});
  graph.conn().execute("MATCH (p:Person {id: 'ORRIVANE_01'}), (m:ManifoldPoint) CREATE (p)-[:TRACE]->(m)");
  graph.conn().execute(R"(
      UNWIND range(1, $count) AS i
      CREATE (:MetabolicPulse {id: 'PULSE_' + string(i), timestamp_ms: i, ie_score: 0.15, verdict: 'APPROVED', node_count: 0,
                               pillar_strain: '{}', maxim_text: 'I will keep promise ' + string(i), contributor: '',
                               attributed_end_ids: '[]', invalidated: false, impact_vector: '[]'}))",
                       {{"count", count}});
}

/// The verdict turn's figure on a graph of 100 recorded verdicts, which one on 10,000 is held to.
double verdict_turn_on_100_verdicts = 0;

/// Times one turn of the conversation, on a graph of 200 Leaves and as many recorded verdicts as asked, and beside it
/// the same provider round trips and graph statements sent directly.
void dialogue_turn(benchmark::State& state, std::size_t timed_turn) {
  const std::int64_t verdicts = state.range(0);
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  bench::script_conversation(provider);
  const test::WebService service;
  const std::string name = fmt::format("talked_{}", verdicts);
  const test::Graph graph(name);
  if (graph.count("(:Project)") == 0) {
    graph.conn().transaction([&] {
      for (std::size_t index = 0; index < 200; ++index) {
        graph.leaf(fmt::format("leaf_{}", index), fmt::format("Commitment {}", index),
                   BOUGH_IDS[index % BOUGH_IDS.size()]);
      }
      if (verdicts > 0) record_verdicts(graph, verdicts);
    });
  }
  const std::string id = service.open({{"active_db", fmt::format("~/.qrv-kg/{}.db", name)}});
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / (name + "_floor.db"));

  // One connection for the whole conversation, as a page keeps its own to the service; the floor's requests to the
  // provider go over kept connections too.
  test::WebClient page(service.port());
  double timed = 0;
  double floor = 0;
  std::size_t statements = 0;
  std::size_t round_trips = 0;
  for (auto _ : state) {
    for (std::size_t turn = 0; turn < CONVERSATION.size(); ++turn) {
      bench::script_conversation(provider);
      const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
        const Json reply =
            page.request("POST", "/dialogue/turn", {{"session_id", id}, {"input", CONVERSATION[turn]}}).json();
        if (json::text(reply, "verdict") == "APPROVED") ++state.counters["verdicts"].value;
      });
      if (turn != timed_turn) {
        bench::replay_statements(sent, *floor_graph);
        continue;
      }
      state.SetIterationTime(sent.seconds);
      timed += sent.seconds;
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
  if (timed_turn != VERDICT_TURN) return;
  if (verdicts == 100) verdict_turn_on_100_verdicts = per_turn(timed);
  if (verdicts == 10'000) bench::hold_to(state, {.times_reference = 2, .reference = verdict_turn_on_100_verdicts});
}

void in_milliseconds(benchmark::internal::Benchmark* timed) {
  timed->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
}
BENCHMARK_CAPTURE(dialogue_turn, phase_1, 0)->ArgName("verdicts")->Arg(0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, phase_2, 1)->ArgName("verdicts")->Arg(0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, verdict, VERDICT_TURN)
    ->ArgName("verdicts")
    ->Arg(0)
    ->Arg(100)
    ->Arg(10'000)
    ->Apply(in_milliseconds);

}  // namespace
}  // namespace orrivane
