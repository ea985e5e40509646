/*
 * Times three stretches of a mediation between two parties: a dialogue turn, two plain sign-offs,
 * and two sign-offs that end in a verdict. Each benchmark copies its graph before the loop,
 * records what an iteration sends, and passes the record with the copy to FloorSums, so that the
 * code under test stands beside its bare statements and model calls. The copy has to hold the same
 * session as the graph, so a session made inside the loop is replayed there first.
 */
#include <benchmark/benchmark.h>

#include "api/organisation_mediation/mediation_steps.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "graph_store/manifold.h"
#include "graph_store/upsert.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "vantage_engine/mediator.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

const TextModel MODEL = [](std::string_view prompt, const LlmOptions& options) {
  return call_llm_text(prompt, options);
};

/// A joined session between two parties, in `phase`, with 30 entries of dialogue.
std::string joined_session(KuzuDriver& driver, std::string_view phase) {
  const std::string id = create_web_mediation_session(driver, upsert_node, "ann", "bo");
  join_web_mediation_session(driver, id, "bo");
  // Even entries are ann's and odd ones the mediator's, which have no contributor: 15 of each, and
  // none from bo.
  for (int entry = 0; entry < 30; ++entry) {
    _med_append_history(driver, id,
                        {.role = entry % 2 == 0 ? "party" : "gemini",
                         .contributor = entry % 2 == 0 ? std::optional<std::string>("ann") : std::nullopt,
                         .content = "We both need the nights covered, and neither of us can do them all.",
                         .phase = std::string(phase)});
  }
  // Writes the phase directly, so that the session stands in it without the turns that lead there.
  _med_save(driver, id, {{"phase", std::string(phase)}, {"intake_report", "Two nurses share one rota."}});
  return id;
}

/// One party's message in the bridge dialogue of a session with 30 entries, and the mediator's reply with a candidate
/// maxim; beside it the same provider round trip and statements sent directly.
void mediation_turn(benchmark::State& state) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  provider.otherwise("What rule could you both keep?\nSIGNAL: CANDIDATE_MAXIM: Share the nights by turns.");
  const test::Graph graph("mediation_turn");
  const std::string id = joined_session(graph.driver(), "BRIDGE_DIALOGUE");
  // Copied once the session is in the graph, since the replayed statements of a turn need it there
  // too.
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "mediation_floor.db");
  bench::FloorSums sums;
  for (auto _ : state) {
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      if (mediation_web_turn(graph.driver(), MODEL, id, "ann", "Could we take turns?").candidate_maxim.empty())
        state.SkipWithError("no candidate");
    });
    sums.add(sent, *floor_graph, provider, state);
  }
  test::sandbox().console.take_output();
  sums.report(state);
}
// With manual time the row shows just the seconds handed to the state, so the replay on the copy
// stays out of it.
BENCHMARK(mediation_turn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

/// Both parties' sign-offs on the agreed maxim of a session with 30 entries, the second completing it.
void mediation_ratification(benchmark::State& state) {
  const test::ScriptedProvider provider;
  const test::Graph graph("mediation_ratify");
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "ratify_floor.db");
  bench::FloorSums sums;
  for (auto _ : state) {
    std::string id;
    // Each iteration signs a new session, so that bo's signature is the completing one every time.
    // This record never reaches the sums.
    const bench::Sent setup = bench::record(graph.conn(), provider, [&] {
      id = joined_session(graph.driver(), "RATIFICATION");
      set_agreed_maxim(graph.driver(), id, "Share the nights by turns.");
    });
    // The copy was made before any session existed, so it has to receive this one before the
    // sign-offs are replayed on it.
    bench::replay_statements(setup, *floor_graph);
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      submit_ratification(graph.driver(), id, "ann");
      if (!submit_ratification(graph.driver(), id, "bo").all_ratified) state.SkipWithError("not completed");
    });
    sums.add(sent, *floor_graph, provider, state);
  }
  test::sandbox().console.take_output();
  sums.report(state);
}
BENCHMARK(mediation_ratification)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

/// The same two sign-offs through the routes' routine, the second also auditing the maxim, rating it and testing it
/// over both parties' own graphs of 20 Leaves, and storing the verdict. The floor also reads the parties' graphs.
void mediation_ratification_with_verdict(benchmark::State& state) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  provider.when("argument audit", "AUDIT: CLEAR");
  provider.when("Rate the collective Bough-level impact",
                R"({"impacts": [{"id": "BOUGH_CARE", "severity": "DEGRADE"}]})");
  const test::Graph graph("mediation_verdict");
  // One party's graph, its copy and the statements recorded on it. The connection is handed the
  // address of `sent`, so a Party is held by pointer and stays where it is.
  struct Party {
    std::string tag;
    test::Graph graph;
    std::shared_ptr<Connection> floor;
    std::vector<Connection::Statement> sent;
  };
  std::vector<std::unique_ptr<Party>> parties;
  for (const char* tag : {"med_ann", "med_bo"}) {
    auto& party = *parties.emplace_back(std::make_unique<Party>(tag, test::Graph(tag)));
    // 20 Leaves over eight Boughs: Leaves 0 to 15 give each Bough two, and 16 to 19 a third to the
    // first four.
    for (int leaf = 0; leaf < 20; ++leaf) {
      party.graph.leaf(fmt::format("leaf_{}", leaf), fmt::format("Leaf {}", leaf), BOUGH_IDS[leaf % 8], 0.6);
    }
    party.floor = bench::copy_of(party.graph.conn(), test::sandbox().home() / fmt::format("{}_floor.db", tag));
  }
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "verdict_floor.db");
  bench::FloorSums sums;
  for (auto _ : state) {
    std::string id;
    const bench::Sent setup = bench::record(graph.conn(), provider, [&] {
      id = create_web_mediation_session(graph.driver(), upsert_node, "med_ann", "med_bo");
      join_web_mediation_session(graph.driver(), id, "med_bo");
      _med_save(graph.driver(), id, {{"phase", "RATIFICATION"}});
      set_agreed_maxim(graph.driver(), id, "Share the nights by turns.");
    });
    bench::replay_statements(setup, *floor_graph);
    // `record` below is given the session's connection alone, so the parties' graphs record for
    // themselves, and start after the setup to keep it out.
    for (auto& party : parties) party->graph.conn().record_statements(&party->sent);
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      _run_mediate_ratify(graph.driver(), id, "med_ann");
      if (_run_mediate_ratify(graph.driver(), id, "med_bo")["ci_verdict"] == "UNVERIFIED")
        state.SkipWithError("untested");
    });
    sums.add(sent, *floor_graph, provider, state);
    for (auto& party : parties) {
      party->graph.conn().record_statements(nullptr);
      // `add` gets just the copy of the session's graph, so the parties' share is replayed and
      // timed here and added to the same floor.
      const double start = bench::seconds_now();
      bench::replay_statements({.statements = party->sent}, *party->floor);
      sums.floor += bench::seconds_now() - start;
      // Counts the statements and leaves the list empty, so that the next iteration doesn't replay
      // them again.
      sums.statements += std::exchange(party->sent, {}).size();
    }
  }
  test::sandbox().console.take_output();
  sums.report(state);
}
BENCHMARK(mediation_ratification_with_verdict)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace orrivane
