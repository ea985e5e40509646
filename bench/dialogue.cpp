#include <optional>
#include <string>
#include <utility>
#include <vector>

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

/// The turns that a row times, each told by what it answered, not by its place in the conversation.
enum class Turn { PHASE_1, PHASE_2, VERDICT };

/// The turn that gave `reply`, in a dialogue that stood in `phase` before it; none for the others.
std::optional<Turn> turn_of(std::int64_t phase, const Json& reply) {
  if (!json::text(reply, "verdict").empty()) return Turn::VERDICT;
  if (phase == 1) return Turn::PHASE_1;
  if (phase == 2) return Turn::PHASE_2;
  return std::nullopt;
}

/// What a row's turn must send for its figure to mean anything: a turn that sent less did not do what the row names.
struct Work {
  const char* name;
  bool writes;  ///< A verdict is recorded; Phase 1 reads the brief. Phase 2 sends no statement.
};
Work work_of(Turn turn) {
  switch (turn) {
    case Turn::PHASE_1:
      return {"Phase 1 turn", true};
    case Turn::PHASE_2:
      return {"Phase 2 turn", false};
    case Turn::VERDICT:
      return {"verdict turn", true};
  }
  return {"turn", false};
}

/// Why a row's figure is no measure of its turn, if it is none.
std::optional<std::string> unmeasured(Turn turn, std::size_t found, std::size_t iterations, std::size_t round_trips,
                                      std::size_t statements) {
  const Work work = work_of(turn);
  if (found != iterations) {
    return fmt::format("{} of {} runs of the conversation gave a {}", found, iterations, work.name);
  }
  if (round_trips == 0) return fmt::format("the {} made no model call", work.name);
  if (work.writes && statements == 0) return fmt::format("the {} sent no statement to the graph", work.name);
  return std::nullopt;
}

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
/// the same provider round trips and graph statements sent directly, and the page's own exchange of the same request
/// and reply: a turn is an exchange of the page's too.
void dialogue_turn(benchmark::State& state, Turn timed_turn) {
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
  bench::PageExchange exchange;
  double timed = 0;
  double floor = 0;
  std::size_t statements = 0;
  std::size_t round_trips = 0;
  std::size_t found = 0;
  std::int64_t phase = 1;  // Where a new session stands, and where the conversation leaves it.
  // Replaying statements on the copy empties the caches of whatever runs next, and no turn of the service comes just
  // after such work. So the copy is kept level after every turn only for a row whose turn sends statements; for the
  // others the statements of the turns between wait until a floor needs them, which normally never comes.
  const bool level_after_every_turn = work_of(timed_turn).writes;
  std::vector<bench::Sent> waiting;
  for (auto _ : state) {
    for (const char* line : CONVERSATION) {
      bench::script_conversation(provider);
      const Json request{{"session_id", id}, {"input", line}};
      test::WebReply answered;
      const bench::Sent sent =
          bench::record(graph.conn(), provider, [&] { answered = page.request("POST", "/dialogue/turn", request); });
      const Json reply = answered.json();
      if (json::text(reply, "verdict") == "APPROVED") ++state.counters["verdicts"].value;
      const std::optional<Turn> turn = turn_of(phase, reply);
      phase = json::integer(reply, "phase");
      if (turn != timed_turn) {
        if (level_after_every_turn) {
          bench::replay_statements(sent, *floor_graph);
        } else {
          waiting.push_back(sent);
        }
        continue;
      }
      ++found;
      state.SetIterationTime(sent.seconds);
      timed += sent.seconds;
      if (!sent.statements.empty()) {
        for (const bench::Sent& earlier : std::exchange(waiting, {})) bench::replay_statements(earlier, *floor_graph);
      }
      floor += exchange.time("/dialogue/turn", request, answered.body) + bench::replay(sent, *floor_graph, provider);
      statements += sent.statements.size();
      round_trips += sent.requests.size();
    }
  }
  const auto iterations = static_cast<std::size_t>(state.iterations());
  if (const auto why = unmeasured(timed_turn, found, iterations, round_trips, statements)) {
    state.SkipWithError(why->c_str());
    return;
  }
  const auto per_turn = [&](double total) { return total / static_cast<double>(iterations); };
  state.counters["floor"] = per_turn(floor);
  state.counters["statements"] = per_turn(static_cast<double>(statements));
  state.counters["round_trips"] = per_turn(static_cast<double>(round_trips));
  const bool verdict = timed_turn == Turn::VERDICT;
  bench::hold_to(state, {.times_floor = 1.5, .seconds = verdict ? 0.100 : 0.015});
  if (!verdict) return;
  if (verdicts == 100) verdict_turn_on_100_verdicts = per_turn(timed);
  if (verdicts == 10'000) bench::hold_to(state, {.times_reference = 2, .reference = verdict_turn_on_100_verdicts});
}

void in_milliseconds(benchmark::internal::Benchmark* timed) {
  timed->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
}
BENCHMARK_CAPTURE(dialogue_turn, phase_1, Turn::PHASE_1)->ArgName("verdicts")->Arg(0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, phase_2, Turn::PHASE_2)->ArgName("verdicts")->Arg(0)->Apply(in_milliseconds);
BENCHMARK_CAPTURE(dialogue_turn, verdict, Turn::VERDICT)
    ->ArgName("verdicts")
    ->Arg(0)
    ->Arg(100)
    ->Arg(10'000)
    ->Apply(in_milliseconds);

}  // namespace
}  // namespace orrivane
