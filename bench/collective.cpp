/*
 * Times what a project of 20 members costs: its setup and results pages, a share code's round
 * trip, and the rights verdict with its narrative. Two fixtures feed most of this, each built once
 * at first use and kept for the process. The members of "Plan" have graphs of their own, while
 * those of "Shared" have only summaries stored in the project. Benchmarks fetch their fixture
 * before the loop, so building it is not timed.
 */
#include <benchmark/benchmark.h>

#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/table.h"
#include "engine/collective/rights.h"
#include "engine/collective/share_codes.h"
#include "project_store/driver.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

constexpr int PARTICIPANTS = 20;
const std::vector<std::string> OPTIONS{"Move", "Stay", "Share", "Wait"};

// Gives fixed ratings that vary by member and option, so that runs are comparable. Member 1 on
// option 2 has a sum of 3, divisible by 3, and so a DEGRADE on BOUGH_IDS[1] beside a STRAIN on
// BOUGH_IDS[4]. The offset of 3 modulo 8 keeps the two Boughs distinct for every member.
Json ratings_of(int participant, std::size_t option) {
  const char* severity = (participant + int(option)) % 3 == 0 ? "DEGRADE" : "STRENGTHEN";
  return Json::array({{{"id", BOUGH_IDS[participant % 8]}, {"severity", severity}, {"reason", "A reason."}},
                      {{"id", BOUGH_IDS[(participant + 3) % 8]}, {"severity", "STRAIN"}, {"reason", "Another."}}});
}

/// "Plan" with 20 participants whose graphs hold 200 Leaves each, 4 options each rated by all, and three ratified ends.
struct FilledProject {
  // The project comes first because its id is needed to store each participant, assessment and
  // option. With 20 members and 4 options the inner loop saves 80 assessments.
  FilledProject() {
    const ProjectDriver pd(paths::data_folder() / "projects/Plan.db");
    Connection& conn = pd.conn();
    const std::string pid = upsert_project(conn, "Plan");
    for (int participant = 0; participant < PARTICIPANTS; ++participant) {
      const std::string name = fmt::format("member_{}", participant);
      graphs.push_back(std::make_unique<test::Graph>(name));
      graphs.back()->conn().transaction([&] { add_leaves(*graphs.back(), 200); });
      // Ties the member to the graph just filled by storing its path. The members of "Shared" get
      // an empty path here instead.
      upsert_participant(conn, pid, name, graphs.back()->driver().db_path().string());
      for (std::size_t option = 0; option < OPTIONS.size(); ++option) {
        save_assessment(conn, pid, name, OPTIONS[option], json::spaced(ratings_of(participant, option)), 0.3,
                        "SOFT_FAIL");
      }
    }
    for (const std::string& option : OPTIONS) upsert_option(conn, pid, option, "An option of ordinary length.");
    save_contested_decision(conn, pid, "Move", "member_0", "Too far.");
    pd.checkpoint();
  }

  // Keeps the graphs alive as long as the project. The pointers let the vector grow without moving
  // a graph, and their number is what the verdict's fractions are checked against.
  std::vector<std::unique_ptr<test::Graph>> graphs;
};

// The static is built on the first call, and later benchmarks in the same process reuse it instead
// of filling 20 graphs again.
const FilledProject& filled_project() {
  static const FilledProject project;
  return project;
}

void collective_summary(benchmark::State& state, const char* path) {
  // Called only for its effect: Plan.db has to be filled before the service is asked about it.
  filled_project();
  const test::WebService service;
  for (auto _ : state) {
    if (service.get(path).status != 200) state.SkipWithError("the summary failed");
  }
  bench::hold_to(state, {.seconds = 0.100});
}
// Wall-clock time is used because the benchmark's own thread mostly waits for the service's reply,
// and its CPU time would leave that wait out.
BENCHMARK_CAPTURE(collective_summary, setup_of_20_members, "/project/Plan/setup")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(collective_summary, results_of_20_members, "/project/Plan/results")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// An artifact of four rated options and the furthers of 200 Leaves, encoded and read back as the coordinator does.
void share_code_round_trip(benchmark::State& state) {
  const test::Graph graph("sharer");
  // The library may enter this function several times while it settles on an iteration count, so
  // Leaves are added only when the graph has none.
  if (graph.count("(:Project)") == 0) graph.conn().transaction([&] { add_leaves(graph, 200); });
  Json options = Json::array();
  for (std::size_t option = 0; option < OPTIONS.size(); ++option) {
    options.push_back(
        {{"name", OPTIONS[option]}, {"impact_list", ratings_of(1, option)}, {"ie", 0.3}, {"verdict", "SOFT_FAIL"}});
  }
  // Built once outside the loop, so the graph read behind "furthers" is not part of the figure.
  const Json artifact = {{"participant_name", "sharer"},
                         {"furthers", _query_personal_furthers_collective(graph.driver(), "sharer").furthers},
                         {"options", options},
                         {"created_at", "2026-12-28T21:00:00.5"}};
  std::size_t length = 0;
  for (auto _ : state) {
    const std::string code = encode_collective_artifact(artifact);
    length = code.size();
    benchmark::DoNotOptimize(decode_collective_artifact(code));
  }
  state.counters["code_bytes"] = static_cast<double>(length);
  test::sandbox().console.take_output();
  bench::hold_to(state, {.seconds = 0.100});
}
BENCHMARK(share_code_round_trip)->Unit(benchmark::kMillisecond);

/// The verdict on a contested option across the 20 members' graphs, read live: no summaries are stored.
void rights_verdict_across_20_graphs(benchmark::State& state) {
  const FilledProject& project = filled_project();
  const ProjectDriver pd(paths::data_folder() / "projects/Plan.db");
  const std::string pid = upsert_project(pd.conn(), "Plan");
  for (auto _ : state) {
    const ProjectRights rights = compute_project_rights_verdict(pd.conn(), pid, "Move");
    // A verdict over fewer members would be quicker and would make the figure meaningless, so a
    // missing fraction fails the row.
    if (rights.ks_fractions.size() != project.graphs.size()) state.SkipWithError("a member was left out");
  }
  test::sandbox().console.take_output();
  bench::hold_to(state, {.seconds = 0.100});
}
BENCHMARK(rights_verdict_across_20_graphs)->Unit(benchmark::kMillisecond)->UseRealTime();

/// "Shared": 20 members who took part by artifact, each with a stored summary of 200 Leaves and a rating of "Move".
struct SharedProject {
  SharedProject() : pd(paths::data_folder() / "projects/Shared.db"), pid(upsert_project(pd.conn(), "Shared")) {
    for (int participant = 0; participant < PARTICIPANTS; ++participant) {
      const std::string name = fmt::format("member_{}", participant);
      upsert_participant(pd.conn(), pid, name, "");
      Json furthers = Json::object();
      for (int leaf = 0; leaf < 200; ++leaf) {
        // Spreads each member's Leaves differently over the Boughs. For member 1, Leaf 7 furthers
        // BOUGH_IDS[7] at 0.8 and, since (7 + 1) % 8 is 0, BOUGH_IDS[0] at 0.5.
        furthers[fmt::format("Leaf {}", leaf)] = {{BOUGH_IDS[leaf % 8], 0.8},
                                                  {BOUGH_IDS[(leaf + participant) % 8], 0.5}};
      }
      save_participant_furthers(pd.conn(), pid, name, json::spaced(furthers));
      save_assessment(pd.conn(), pid, name, "Move", json::spaced(ratings_of(participant, 0)), 0.3, "SOFT_FAIL");
    }
  }

  // Must stay declared before pid: members are initialised in order of declaration, and pid's
  // initialiser uses this connection.
  ProjectDriver pd;
  std::string pid;
};

const SharedProject& shared_project() {
  static const SharedProject project;
  return project;
}

/// The verdict on an option for the 20 members by artifact, written back onto its contestations: only the project is
/// read, no graph and no model.
void rights_verdict_of_20_artifacts(benchmark::State& state) {
  const SharedProject& project = shared_project();
  for (auto _ : state) {
    const ProjectRights rights = compute_project_rights_verdict(project.pd.conn(), project.pid, "Move");
    // The write-back is inside the loop on purpose, so the figure covers storing the verdict as
    // well as computing it.
    update_rights_verdict(project.pd.conn(), project.pid, "Move", name_of(rights.verdict));
    if (rights.ks_fractions.size() != PARTICIPANTS) state.SkipWithError("a member was left out");
  }
  test::sandbox().console.take_output();
  bench::hold_to(state, {.seconds = 0.100});
}
BENCHMARK(rights_verdict_of_20_artifacts)->Unit(benchmark::kMillisecond);

/// The narrative of that verdict: its one model call, beside the same round trip sent directly.
void rights_narrative_of_20_members(benchmark::State& state) {
  test::ScriptedProvider provider;
  provider.otherwise("Roughly a third of the group carries most of the burden.");
  const SharedProject& project = shared_project();
  // The verdict and the ratings are read before the timing starts, which leaves only the narrative
  // inside the recorded call.
  const ProjectRights rights = compute_project_rights_verdict(project.pd.conn(), project.pid, "Move");
  const OrderedMap<Rating> ratings = read_option_ratings(project.pd.conn(), project.pid, "Move");
  // The floor replays its statements on this copy, so that they don't touch the project being
  // measured.
  const auto floor_project = bench::copy_of(project.pd.conn(), test::sandbox().home() / ".qrv-kg" / "shared_floor.db",
                                            initialize_project_schema);
  const auto narrate = [&] {
    if (generate_collective_rights_narrative("Move", rights, ratings).empty()) state.SkipWithError("no narrative");
  };
  narrate();  // The first call also connects to the provider, which the floor's replays then find open.
  double floor = 0;
  for (auto _ : state) {
    const bench::Sent sent = bench::record(project.pd.conn(), provider, narrate);
    test::sandbox().console.take_output();
    // Only the recorded seconds count as the iteration's time. The replay below also runs in the
    // loop, but manual timing keeps it out of the figure.
    state.SetIterationTime(sent.seconds);
    floor += bench::replay(sent, *floor_project, provider);
  }
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  bench::hold_to(state, {.times_floor = 1.5});
}
BENCHMARK(rights_narrative_of_20_members)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace orrivane
