#include "api/think/think.h"

#include <benchmark/benchmark.h>

#include "api/core/transcripts.h"
#include "api/think/seeder.h"
#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "session/manager.h"
#include "support/files.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

/// One message of a Think conversation of twenty lines on a graph of 200 Leaves, with the philosopher's reply and no
/// routing yet: beside it, the same provider round trips and statements sent directly, and the transcript written to
/// disk as the turn must before it answers.
void think_turn(benchmark::State& state) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  provider.otherwise("What does that ask of you?");
  const test::WebService service;
  const test::Graph graph("think_200");
  if (graph.count("(:Project)") == 0) graph.conn().transaction([&] { add_leaves(graph, 200); });
  const std::string id = service.open({{"active_db", "~/.qrv-kg/think_200.db"}});
  think_start(*session_manager.require(id), true);
  const Path transcript_copy = test::sandbox().home() / ".qrv-kg" / "think_floor_reflect.json";
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "think_floor.db");

  bench::FloorSums timing;
  for (auto _ : state) {
    session_manager.require(id)->dialogue_state["routing_suggested"] = true;
    // Each turn starts from the kept transcript: its last 20 lines.
    if (Transcript kept = _load_reflect_history("~/.qrv-kg/think_200.db"); kept.size() > 20) {
      kept.erase(kept.begin(), kept.end() - 20);
      _save_reflect_history("~/.qrv-kg/think_200.db", kept);
    }
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      const HeldSession session = session_manager.require(id);
      if (think_turn(*session, "My mother is ill and I work nights.").response.empty()) state.SkipWithError("no reply");
    });
    timing.add(sent, *floor_graph, provider, state);
    const double started = bench::seconds_now();
    files::replace(transcript_copy, files::read(_reflect_sidecar_path("~/.qrv-kg/think_200.db")).value_or(""));
    timing.floor += bench::seconds_now() - started;
  }
  test::sandbox().console.take_output();
  timing.report(state);
}
BENCHMARK(think_turn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

/// A reviewed draft of one institution with 30 projects, each with three links to the manifold.
Json thirty_projects() {
  Json projects = Json::array();
  for (int index = 0; index < 30; ++index) {
    projects.push_back({{"name", fmt::format("Programme {}", index)},
                        {"description", "A commitment of the institution."},
                        {"basal_ends",
                         {{{"end_id", BOUGH_IDS[index % 8]}, {"rel", "FURTHERS"}, {"weight", 0.7}},
                          {{"end_id", BOUGH_IDS[(index + 3) % 8]}, {"rel", "FURTHERS"}, {"weight", 0.4}},
                          {{"end_id", ROOT_IDS[index % 8]}, {"rel", "HINDERS"}, {"weight", 0.2}}}}});
  }
  return {{"stakeholders", {{{"id", "ops"}, {"name", "Acme"}, {"contributor_tag", "ops"}, {"projects", projects}}}}};
}

/// Commits the draft into an organisation's graph, the geometry included; the first run writes it, the others find it.
void seeder_commit(benchmark::State& state) {
  const test::WebService service;
  const test::ScriptedProvider provider;
  const test::Graph graph("org");
  const std::string id = service.open_as_member("ops");
  const Json seeding = thirty_projects();
  const auto floor_graph = bench::copy_of(graph.conn(), test::sandbox().home() / ".qrv-kg" / "seed_floor.db");

  bench::FloorSums timing;
  for (auto _ : state) {
    const bench::Sent sent = bench::record(graph.conn(), provider, [&] {
      if (seed_commit(*session_manager.require(id), seeding).nodes_written != 30)
        state.SkipWithError("a project failed");
    });
    timing.add(sent, *floor_graph, provider, state);
  }
  test::sandbox().console.take_output();
  timing.report(state);
}
BENCHMARK(seeder_commit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
}  // namespace orrivane
