// The store against a plain model of the same graph. Each sequence runs in a process of its own, so that a crash of
// the library is reported like a wrong read: with its seed and the shortest part of the sequence that still shows it.

#include "tests/graph_store/differential.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane::test::differential {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CHILD_TEST = "DifferentialChild.DISABLED_RunsTheJobItIsGiven";
constexpr std::string_view RESULT = "differential: ";

/// A graph that the library wrote before it was patched.
void copy_old_graph(const Path& to) {
  const Path fixtures = "tests/graph_store/fixtures";
  fs::copy_file(fixtures / "old_graph.db", to);
  fs::copy_file(fixtures / "old_graph.db.wal", log_path_of(to));
}

enum class Start { New, OldGraph };

/// How a process of its own runs its sequence: to the end, checking every read; the same, then waiting to be killed;
/// saying after each step that it is done, to be killed while it goes on; or killing itself at the `kill_at`-th call
/// by which its last step changes a file (see file_changes.h), and saying how many it made if it lives.
enum class Mode { Check, Stop, SayEachStep, KillAtFileChange };

/// A sequence, with where it starts, written for a process of its own.
struct Job {
  Path folder, graph, file;

  Job(const std::vector<Step>& steps, Start start, Mode mode = Mode::Check, std::uint64_t kill_at = 0) {
    static std::atomic<int> number = 0;
    folder = paths::home() / fmt::format("job{}", number++);
    fs::create_directories(folder);
    graph = folder / "graph.db";
    file = folder / "steps";
    if (start == Start::OldGraph) copy_old_graph(graph);
    static constexpr std::array<const char*, 4> MODES{"check", "stop", "say each step", "kill at"};
    std::string how = MODES[static_cast<int>(mode)];
    if (mode == Mode::KillAtFileChange) how += fmt::format(" {}", kill_at);
    write(steps, how);
  }

  /// A process that only opens the graph that `earlier` left, as it lies, and reads it: it must read as the model after
  /// the first `counts[i]` of `steps` for some i, and so again once reopened.
  Job(const Job& earlier, const std::vector<Step>& steps, const std::vector<std::size_t>& counts)
      : folder(earlier.folder), graph(earlier.graph), file(earlier.folder / "reads") {
    std::string how = "read as after";
    for (const std::size_t count : counts) how += fmt::format(" {}", count);
    write(steps, how);
  }

  void write(const std::vector<Step>& steps, const std::string& how) const {
    std::ofstream out(file);
    out << graph.string() << "\n" << how << "\n";
    for (const Step& step : steps) out << to_line(step) << "\n";
  }

  std::vector<std::string> arguments() const {
    return {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter={}", CHILD_TEST), "--job=" + file.string()};
  }
};

/// The difference that the process found, or how it ended; nothing when it read everything as the model did.
std::optional<std::string> run_apart(const std::vector<Step>& steps, Start start) {
  const Job job(steps, start);
  const child_process::Finished finished =
      child_process::run(paths::program_folder() / "graph_store_tests", job.arguments());
  const std::string result = files::read(paths::with_suffix(job.file, ".result")).value_or("");
  std::error_code ignored;
  fs::remove_all(job.folder, ignored);
  if (finished.exit_code == 0 && result == "ok") return std::nullopt;
  if (!result.empty() && result != "ok") return result;
  return fmt::format("the process ended with status {}:\n{}", finished.exit_code, text::last(finished.output, 3000));
}

/// Runs `one` for each number from 1 to `total`, side by side on as many threads as the machine has cores (three in a
/// short run, beside the other tests), each of which starts processes of its own. A long run says how far it got.
void side_by_side(std::string_view what, std::uint64_t total, const std::function<void(std::uint64_t)>& one) {
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(total, long_run() ? cores : std::min<std::size_t>(cores, 3));
  const auto began = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> next = 1, finished = 0;
  std::mutex printing;
  {
    std::vector<std::jthread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
      threads.emplace_back([&] {
        for (std::uint64_t number = next++; number <= total; number = next++) {
          one(number);
          const std::uint64_t done = ++finished;
          if (!long_run()) continue;
          const auto seconds =
              std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
          const std::scoped_lock lock(printing);
          std::cout << fmt::format("{}{}: {} of {} done, {} s", RESULT, what, done, total, seconds) << std::endl;
        }
      });
    }
  }
}

/// Takes away as many steps as it can while the sequence still fails, within a time limit.
std::vector<Step> shortest(std::vector<Step> steps, Start start, std::string& report) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(count(90, 300));
  for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t begin = 0; begin < steps.size();) {
      if (std::chrono::steady_clock::now() > deadline) return steps;
      std::vector<Step> fewer(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(begin));
      fewer.insert(fewer.end(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(begin + chunk, steps.size())),
                   steps.end());
      if (auto found = run_apart(fewer, start)) {
        steps = std::move(fewer);
        report = *found;
      } else {
        begin += chunk;
      }
    }
  }
  return steps;
}

/// Runs the sequence apart and fails with the seed and the shortest sequence that shows a difference.
void expect_same(const std::vector<Step>& steps, Start start, std::string_view name) {
  const std::optional<std::string> found = run_apart(steps, start);
  if (!found) return;
  std::string report = *found;
  const std::vector<Step> few = shortest(steps, start, report);
  ADD_FAILURE() << name << ": " << *found << "\nThe shortest sequence that shows it (" << few.size() << " of "
                << steps.size() << " steps):\n"
                << describe(few) << "which fails so: " << report;
}

/// What the graph that the unpatched library wrote holds, as that library reads it, one node or rel a line, so that
/// the model does not start from what the patched library reads.
Model model_of_old_graph() {
  Model model;
  std::ifstream in("tests/graph_store/fixtures/old_graph_model.jsonl");
  for (std::string line; std::getline(in, line);) {
    const Json entry = json::parse(line).value();
    if (entry[0] == "node") {
      model.nodes[entry[1].get<int>()][entry[2].get<std::string>()] = {entry[3].get<std::string>(),
                                                                       entry[4].get<double>()};
    } else {
      model.rels.emplace(entry[4].get<std::int64_t>(),
                         Rel{RelKind(entry[1].get<int>()), entry[2].get<std::string>(), entry[3].get<std::string>(),
                             entry[5].get<double>(), entry[6].get<std::string>()});
    }
  }
  return model;
}

/// The job that a parent process gives, by `--job=`.
std::optional<Path> job_file() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (argument.starts_with("--job=")) return Path(argument.substr(6));
  }
  return std::nullopt;
}

/// Whether the graph reads as the model after the first `count` of `steps` for one of `counts`, and so again once
/// reopened; else the difference from the first of them.
std::optional<std::string> reads_as_after(Connection& conn, const std::vector<Step>& steps,
                                          const std::vector<std::size_t>& counts) {
  const Model graph = read_model(conn);
  std::optional<std::string> first;
  for (const std::size_t count : counts) {
    Model model;
    for (std::size_t index = 0; index < count; ++index) model.apply(steps[index]);
    bool sizes_differ = model.rels.size() != graph.rels.size();
    for (int label = 0; label < 3; ++label) sizes_differ |= model.nodes[label].size() != graph.nodes[label].size();
    if (sizes_differ && first) continue;  // It cannot read so, and a difference to show is at hand.
    std::optional<std::string> found = compare_all(conn, model);
    if (!found) {
      found = run(conn, model,
                  {{.kind = Kind::Reopen}, {.kind = Kind::Check, .value = 1}, {.kind = Kind::Check, .value = 9}});
      if (!found) return std::nullopt;
      return fmt::format("after {} of the steps, then reopened: {}", count, *found);
    }
    if (!first) first = fmt::format("as after {} of the steps: {}", count, *found);
  }
  return first;
}

TEST(DifferentialChild, DISABLED_RunsTheJobItIsGiven) {
  const std::optional<Path> file = job_file();
  ASSERT_TRUE(file);
  std::ifstream in(*file);
  std::string graph, mode;
  std::getline(in, graph);
  std::getline(in, mode);
  std::vector<Step> steps;
  for (std::string line; std::getline(in, line);) steps.push_back(from_line(line));
  const auto conn = Connection::to(graph);
  conn->open();
  if (mode.starts_with("read as after")) {
    std::vector<std::size_t> counts;
    std::istringstream numbers(mode.substr(13));
    for (std::size_t count = 0; numbers >> count;) counts.push_back(count);
    const std::optional<std::string> found = reads_as_after(*conn, steps, counts);
    files::replace(paths::with_suffix(*file, ".result"), found ? *found : "ok");
    EXPECT_FALSE(found) << *found;
    return;
  }
  Model model = read_model(*conn);
  // A kill is armed for the last step alone: what comes before it runs in this process too, so that the checkpoint is
  // made on what this process's own earlier checkpoints left in memory, as it would be in a long-lived service.
  const bool kills = mode.starts_with("kill at ");
  const auto arm = [&] { file_changes::kill_at(std::stoull(mode.substr(8))); };
  if (kills && steps.size() == 1) arm();
  const std::optional<std::string> found = run(*conn, model, steps, [&](std::size_t index) {
    if (mode == "say each step") std::cout << RESULT << "done " << index << std::endl;
    if (kills && index + 2 == steps.size()) arm();
  });
  if (kills) {
    std::cout << RESULT << "made " << file_changes::made() << std::endl;
    file_changes::kill_at(0);
  }
  std::cout << RESULT << (found ? *found : "ok") << std::endl;
  files::replace(paths::with_suffix(*file, ".result"), found ? *found : "ok");
  if (mode == "stop") {
    std::cout << RESULT << "acknowledged" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  EXPECT_FALSE(found);
}

Step add(Label label, std::string id, std::int64_t value = 1) {
  return {.kind = Kind::AddNode, .label = label, .x = std::move(id), .value = value};
}
Step wire(RelKind rel, std::string from, std::string to, std::int64_t tag) {
  return {.kind = Kind::AddRel, .rel = rel, .x = std::move(from), .y = std::move(to), .value = tag, .extra = tag};
}
Step unwire(RelKind rel, std::int64_t tag) { return {.kind = Kind::DropRel, .rel = rel, .value = tag}; }
/// Reads of every shape about one Leaf and one End.
std::vector<Step> reads(const std::string& leaf, const std::string& end) {
  std::vector<Step> steps;
  for (int shape = 0; shape < 7; ++shape) {
    steps.push_back({.kind = Kind::Check, .x = leaf, .y = end, .value = shape});
  }
  return steps;
}
const Step CHECKPOINT{.kind = Kind::Checkpoint};
const Step REOPEN{.kind = Kind::Reopen};

std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

/// A case that goes through what one of our changes to the library changed.
struct Case {
  std::string name;
  std::vector<Step> steps;
};
void PrintTo(const Case& tried, std::ostream* out) { *out << tried.name; }

std::vector<Case> cases() {
  const Step bulk{.kind = Kind::Bulk, .y = "E_0", .value = 133'000};
  const auto lookups = [](std::initializer_list<const char*> ids) {
    std::vector<Step> steps;
    for (const char* id : ids) steps.push_back({.kind = Kind::Check, .x = id, .value = 4});
    return steps;
  };
  const Step crash{.kind = Kind::Crash};
  const Step every_count{.kind = Kind::Check, .value = 1}, from_none{.kind = Kind::Check, .value = 7};
  const auto tension = [](std::string from, std::string to, std::int64_t tag, std::int64_t text) {
    return Step{.kind = Kind::AddRel,
                .rel = RelKind::Tension,
                .x = std::move(from),
                .y = std::move(to),
                .value = tag,
                .extra = text};
  };
  constexpr std::int64_t EMPTY_TEXT = 3;  // `text_for` of a multiple of 5, plus 3, is empty.
  return {
      {"ANodeDeletedWithSeveralRelsLeavesNoneOfThemWhenTheLogIsReplayed",
       {add(Label::Project, "P_a"),
        add(Label::Project, "P_b"),
        add(Label::Project, "P_c"),
        add(Label::BasalEnd, "E_0"),
        wire(RelKind::Contains, "P_a", "P_b", 1),
        wire(RelKind::Contains, "P_a", "P_c", 2),
        wire(RelKind::Contains, "P_c", "P_a", 3),
        wire(RelKind::FurthersBasal, "P_a", "E_0", 4),
        wire(RelKind::FurthersBasal, "P_b", "E_0", 5),
        {.kind = Kind::DeleteNode, .x = "P_a"},
        every_count,
        from_none,
        crash,
        every_count,
        from_none,
        CHECKPOINT,
        crash,
        every_count,
        from_none,
        {.kind = Kind::DeleteNodes, .x = "P_b", .y = "P_c"},
        crash,
        every_count,
        from_none}},
      {"RelsThatATransactionWroteAfterACheckpointAreReadAndRewrittenEachInItsPlace",
       joined({{add(Label::Project, "P_a"),
                add(Label::Project, "P_b"),
                add(Label::Project, "P_c"),
                add(Label::Project, "P_d"),
                add(Label::Project, "P_e"),
                add(Label::Project, "P_f"),
                add(Label::Project, "P_g"),
                add(Label::Project, "P_h"),
                wire(RelKind::HindersLeaf, "P_a", "P_b", 1),
                wire(RelKind::HindersLeaf, "P_c", "P_d", 2),
                CHECKPOINT,
                {.kind = Kind::AddTwoRelsAndRewrite,
                 .rel = RelKind::HindersLeaf,
                 .x = "P_e",
                 .y = "P_f",
                 .value = 3,
                 .x2 = "P_g",
                 .y2 = "P_h"},
                every_count,
                from_none,
                wire(RelKind::HindersLeaf, "P_a", "P_h", 4),
                CHECKPOINT,
                {.kind = Kind::ReplaceRelsOfOne,
                 .rel = RelKind::HindersLeaf,
                 .x = "P_a",
                 .y = "P_h",
                 .value = 5,
                 .y2 = "P_d"}},
               reads("P_a", "E_0")})},
      // Deleting a rel makes the checkpoint merge its region of the Leaves' rels, which reads that part of the texts'
      // column: two empty texts share one entry, and so do the rels of one of three types.
      {"AnEmptyTextOnARelReadsEmptyAfterADeleteAndASecondCheckpoint",
       joined({{add(Label::BasalEnd, "E_0"),
                add(Label::BasalEnd, "E_8"),
                {.kind = Kind::Bulk, .rel = RelKind::Tension, .y = "E_0", .value = 5000, .extra = BulkTexts::Distinct},
                tension("B_4739", "E_0", 1, EMPTY_TEXT),
                tension("B_4998", "E_8", 11, EMPTY_TEXT),
                CHECKPOINT,
                unwire(RelKind::Tension, 1'000'004'751),
                CHECKPOINT},
               reads("B_4998", "E_8"),
               {from_none, REOPEN, from_none}})},
      {"TextsThatManyRelsShareKeepTheirRowsThroughAMergeOfOneRegion",
       {add(Label::BasalEnd, "E_0"),
        {.kind = Kind::Bulk, .rel = RelKind::Tension, .y = "E_0", .value = 5000, .extra = BulkTexts::FewValues},
        CHECKPOINT,
        unwire(RelKind::Tension, 1'000'004'751),
        CHECKPOINT,
        from_none,
        REOPEN,
        from_none}},
      {"RelsAddedAndDeletedAgainBeforeACheckpointLeaveNothingToRead",
       joined({{add(Label::Project, "P_a"), add(Label::Project, "P_b"), add(Label::Project, "P_c"),
                wire(RelKind::Contains, "P_a", "P_b", 10), CHECKPOINT, wire(RelKind::Contains, "P_c", "P_b", 11),
                unwire(RelKind::Contains, 11), CHECKPOINT},
               reads("P_c", "E_0"),
               {wire(RelKind::Contains, "P_c", "P_b", 12), CHECKPOINT},
               reads("P_c", "E_0"),
               {add(Label::BasalEnd, "E_0"), wire(RelKind::FurthersBasal, "P_b", "E_0", 13), CHECKPOINT,
                wire(RelKind::FurthersBasal, "P_a", "E_0", 14), unwire(RelKind::FurthersBasal, 14), REOPEN,
                wire(RelKind::FurthersBasal, "P_a", "E_0", 15), unwire(RelKind::FurthersBasal, 15), CHECKPOINT},
               reads("P_a", "E_0")})},
      {"RelsThatATransactionWroteAreReadOnceAcrossSeveralRelTables",
       {add(Label::BasalEnd, "E_0"),
        add(Label::PersonalEnd, "Q_0"),
        add(Label::Project, "P_0"),
        {.kind = Kind::AddAndDropRel, .rel = RelKind::PersonalFurthers, .x = "Q_0", .y = "E_0", .value = 10},
        {.kind = Kind::AddAndDropRel, .rel = RelKind::FurthersBasal, .x = "P_0", .y = "E_0", .value = 11},
        wire(RelKind::HindersBasal, "P_0", "E_0", 12),
        CHECKPOINT,
        {.kind = Kind::AddAndDropRel, .rel = RelKind::FurthersPersonal, .x = "P_0", .y = "Q_0", .value = 13}}},
      {"ALogEntryLongerThanAPageIsReplayedWhole", joined({{add(Label::Project, "P_long", 2),
                                                           {.kind = Kind::UpdateNode, .x = "P_long", .value = 7},
                                                           add(Label::Project, "P_after", 1),
                                                           REOPEN},
                                                          lookups({"P_long", "P_after"})})},
      {"ARowAddedInATransactionIsFoundByAListOfOneId",
       {add(Label::Project, "P_0"),
        add(Label::Project, "P_1"),
        {.kind = Kind::AddAndReadByList, .x = "P_2", .y = "P_0", .value = 1},
        {.kind = Kind::AddAndReadByList, .x = "P_3", .y = "P_3", .value = 4},
        CHECKPOINT,
        {.kind = Kind::AddAndReadByList, .x = "P_4", .y = "P_1", .value = 2}}},
      {"KeysInEveryPartOfTheIndexAreFoundThroughEachMergeAndReopen",
       joined({{add(Label::BasalEnd, "E_0"), bulk},
               lookups({"B_0", "B_65536", "B_131071", "B_131072", "B_132999", "B_133000"}),
               {CHECKPOINT, add(Label::Project, "P_new", 3), {.kind = Kind::DeleteNode, .x = "B_7"}},
               lookups({"B_7", "B_131072", "P_new"}),
               {CHECKPOINT, REOPEN},
               lookups({"B_7", "B_8", "B_131073", "P_new"})})},
      {"RelsOfMoreBoundNodesThanAPartOfTheRelIndexAreReadBeforeAndAfterTheMerge",
       joined(
           {{add(Label::BasalEnd, "E_0"), add(Label::BasalEnd, "E_1"), bulk},
            reads("B_2047", "E_0"),
            reads("B_2048", "E_1"),
            {wire(RelKind::Tension, "B_132999", "E_1", 20), unwire(RelKind::FurthersBasal, 1'000'002'100), CHECKPOINT},
            reads("B_132999", "E_1"),
            {wire(RelKind::FurthersBasal, "B_2100", "E_1", 21), REOPEN},
            reads("B_2100", "E_1")})},
      // A node group's rels are stored in regions of 1,024 bound nodes with room between them, and a checkpoint
      // merges only the regions that changed: the rel of B_5 lies in a region that deleting the other leaves alone.
      {"ARelDeletedInOneRegionOfANodeGroupIsNotCountedAndLeavesTheOtherRegionsWhole",
       joined({{add(Label::BasalEnd, "E_0"),
                {.kind = Kind::Bulk, .y = "E_0", .value = 2000},
                wire(RelKind::Contains, "B_5", "B_6", 10),
                wire(RelKind::Contains, "B_1500", "B_1501", 11),
                CHECKPOINT,
                unwire(RelKind::Contains, 11)},
               reads("B_5", "E_0"),
               {CHECKPOINT},
               reads("B_5", "E_0"),
               {REOPEN},
               reads("B_5", "E_0")})},
  };
}

class PatchedCode : public testing::TestWithParam<Case> {};

TEST_P(PatchedCode, ReadsAsTheModelDoes) { expect_same(GetParam().steps, Start::New, GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Differential, PatchedCode, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Differential, RandomSequencesReadAsTheModelDoes) {
  side_by_side("random sequences", count(8, 200), [](std::uint64_t seed) {
    expect_same(generate(seed, {}, {.steps = count(150, 400)}), Start::New, fmt::format("seed {}", seed));
  });
}

TEST(Differential, RandomSequencesOverMoreThanANodeGroupReadAsTheModelDoes) {
  side_by_side("large sequences", count(1, 6), [](std::uint64_t seed) {
    expect_same(generate(seed, {}, {.steps = count(250, 600), .large = true}), Start::New,
                fmt::format("large seed {}", seed));
  });
}

TEST(Differential, RandomSequencesOverAGraphThatTheUnpatchedLibraryWroteReadAsTheModelDoes) {
  const Model start = model_of_old_graph();
  ASSERT_EQ(start.nodes[0].size(), 13);
  {
    const Path path = paths::home() / "start.db";
    copy_old_graph(path);
    EXPECT_FALSE(compare_all(*Connection::to(path), start));
    delete_database(path);
  }
  side_by_side("sequences over the old graph", count(4, 60), [&](std::uint64_t seed) {
    expect_same(generate(seed, start, {.steps = count(150, 400)}), Start::OldGraph,
                fmt::format("old graph seed {}", seed));
  });
}

/// Writes of every kind that only the log holds, after `start`: no step of them checkpoints, closes or reopens.
std::vector<Step> logged_only(std::uint64_t seed, const Model& start) {
  std::vector<Step> steps = generate(seed, start, {.steps = 120});
  std::erase_if(steps, [](const Step& step) {
    return step.kind == Kind::Checkpoint || step.kind == Kind::Reopen || step.kind == Kind::Crash;
  });
  steps.push_back({.kind = Kind::AddColumn, .label = Label::Project, .value = 1});
  steps.push_back(add(Label::Project, "P_logged", 3));
  return steps;
}

/// The log as it stood before a checkpoint that merged it, put back beside the file that the checkpoint left (a process
/// stopped inside the checkpoint leaves the log with the checkpoint's record at its end): it is never replayed again,
/// which failed on the keys that the file held, nor taken for one that the file holds, as it might be another's. The
/// graph is refused with the log kept, and with the log put aside it reads as after the checkpoint, whether that was
/// asked for or started by a commit that took the log past its size.
void expect_merged_log_not_replayed(bool by_commit) {
  const Path path = paths::home() / fmt::format("merged{}.db", by_commit ? "_by_commit" : "");
  const Path log = log_path_of(path), log_before = paths::with_suffix(path, ".log_before");
  const auto conn = Connection::to(path);
  conn->open();
  Model model;
  // More than a node group of Leaves with their rels in the file; then the log's own writes on them.
  const auto started =
      run(*conn, model, {add(Label::BasalEnd, "E_0"), {.kind = Kind::Bulk, .y = "E_0", .value = 3000}, CHECKPOINT});
  ASSERT_FALSE(started) << *started;
  const auto logged = run(*conn, model, logged_only(by_commit ? 12 : 11, model));
  ASSERT_FALSE(logged) << *logged;
  fs::copy_file(log, log_before);
  if (by_commit) {
    // More Leaves in one transaction than the log holds before it is merged, and then a statement that writes none.
    const auto bulk = run(*conn, model, {{.kind = Kind::Bulk, .y = "E_none", .value = 133'000}});
    ASSERT_FALSE(bulk) << *bulk;
    ASSERT_LT(fs::exists(log) ? fs::file_size(log) : 0, 1024U) << "the commit did not merge the log";
  } else {
    conn->checkpoint();
  }
  conn->while_closed([&] { fs::rename(log_before, log); });
  const std::optional<std::string> kept = files::read(log);
  try {
    conn->open();
    ADD_FAILURE() << "the log was read beside the file that merged it";
  } catch (const GraphError& error) {
    EXPECT_THAT(error.what(),
                testing::HasSubstr("the file is not the one that its log and shadow file were written for"));
  }
  EXPECT_EQ(files::read(log), kept) << "the log was changed";
  conn->while_closed([&] { fs::rename(log, paths::with_suffix(path, ".wal.aside")); });
  const auto found = compare_all(*conn, model);
  EXPECT_FALSE(found) << *found;
  const auto after = run(*conn, model, joined({reads("B_5", "E_0"), {REOPEN}, reads("P_logged", "E_0")}));
  EXPECT_FALSE(after) << *after;
  delete_database(path);
}

TEST(Differential, ALogThatAFinishedCheckpointMergedIsNotReplayedAgain) {
  EXPECT_NO_THROW(expect_merged_log_not_replayed(/*by_commit=*/false)) << "a checkpoint asked for";
  EXPECT_NO_THROW(expect_merged_log_not_replayed(/*by_commit=*/true)) << "a checkpoint that a commit started";
}

/// Opens the graph that `job` left in a process of its own, which must read it as the model after the first `counts[i]`
/// of `steps` for some i: an open that crashes the library is reported like a wrong read.
std::optional<std::string> read_apart(const Job& job, const std::vector<Step>& steps,
                                      const std::vector<std::size_t>& counts) {
  const Job reader(job, steps, counts);
  const child_process::Finished finished =
      child_process::run(paths::program_folder() / "graph_store_tests", reader.arguments());
  const std::string result = files::read(paths::with_suffix(reader.file, ".result")).value_or("");
  if (result == "ok" && finished.exit_code == 0) return std::nullopt;
  if (!result.empty() && result != "ok") return result;
  return fmt::format("the process ended with status {}:\n{}", finished.exit_code, text::last(finished.output, 2000));
}

/// A step whose file changes are each stopped in turn, after the steps that lead up to it, all run in one process.
struct Stopped {
  std::string what;
  std::vector<Step> history;
  Step step;
  std::uint64_t spread_in_short, spread_in_long;
  /// Whether a short run takes each of the last calls too, where the log is merged and removed.
  bool last_calls_in_short = true;
};

constexpr std::uint64_t EVERY_CALL = std::numeric_limits<std::uint64_t>::max();

/// Killed at a call by which a checkpoint, or a commit that starts one, changes the files, the graph reads as before it
/// or after it, and reads so again once reopened, each open in a fresh process. The calls are spread evenly over the
/// whole, and the last ones, where the log is merged and removed, are each taken; a long run kills at every call.
void expect_each_kill_leaves_before_or_after(const Stopped& stop) {
  SCOPED_TRACE(stop.what);
  std::vector<Step> steps = stop.history;
  steps.push_back(stop.step);
  const auto killed_at = [&](std::uint64_t call) {
    const Job job(steps, Start::New, Mode::KillAtFileChange, call);
    const child_process::Finished finished =
        child_process::run(paths::program_folder() / "graph_store_tests", job.arguments());
    return std::pair{job, finished};
  };
  const auto [counted, finished] = killed_at(EVERY_CALL);
  const std::string said = std::string(RESULT) + "made ";
  ASSERT_EQ(finished.exit_code, 0) << finished.output;
  const std::uint64_t calls = std::stoull(finished.output.substr(finished.output.rfind(said) + said.size()));
  ASSERT_GT(calls, 20U);
  fs::remove_all(counted.folder);

  std::set<std::uint64_t> spread;
  const std::uint64_t spread_over = std::min(calls, count(stop.spread_in_short, stop.spread_in_long));
  for (std::uint64_t part = 1; part <= spread_over; ++part) spread.insert(part * calls / spread_over);
  for (std::uint64_t call = calls > 8 ? calls - 7 : 1; call <= calls && (long_run() || stop.last_calls_in_short);
       ++call) {
    spread.insert(call);
  }
  const std::vector<std::uint64_t> kills(spread.begin(), spread.end());
  side_by_side(stop.what, kills.size(), [&](std::uint64_t number) {
    const std::uint64_t call = kills[number - 1];
    const auto [job, ended] = killed_at(call);
    EXPECT_EQ(ended.exit_code, 128 + SIGKILL) << "call " << call << ":\n" << text::last(ended.output, 2000);
    const auto found = read_apart(job, steps, {steps.size() - 1, steps.size()});
    EXPECT_FALSE(found) << "killed at call " << call << " of " << calls << ": " << *found;
    std::error_code ignored;
    fs::remove_all(job.folder, ignored);
  });
}

/// On a new graph: a few Leaves merged, then many in one transaction, with texts of every length, whose merge writes
/// pages of the key index that the first merge wrote in this process.
TEST(Differential, AKillAtEachFileChangeOfACheckpointAfterAnotherInTheSameProcessLeavesTheGraphBeforeOrAfterIt) {
  std::vector<Step> few;
  for (std::int64_t value = 1; value <= 6; ++value) {
    few.push_back(add(Label::Project, fmt::format("P_{}", value), value));
  }
  few.push_back(CHECKPOINT);
  few.push_back({.kind = Kind::Bulk, .y = "E_none", .value = 600});
  expect_each_kill_leaves_before_or_after(
      {"a checkpoint after one in the same process", few, CHECKPOINT, 40, EVERY_CALL});
}

/// The file holds thousands of Leaves and their rels, merged in the same process; the log holds writes of every kind,
/// of texts of many lengths. A checkpoint asked for, and one started by a commit that takes the log past
/// its size, are each stopped.
TEST(Differential, AKillAtEachFileChangeOfACheckpointLeavesTheGraphBeforeOrAfterIt) {
  Model start;
  const std::vector<Step> filled{
      add(Label::BasalEnd, "E_0"), {.kind = Kind::Bulk, .y = "E_0", .value = 3000}, CHECKPOINT};
  for (const Step& step : filled) start.apply(step);
  // Enough Leaves in one transaction to take the log past its size; past a node group in a long run.
  const Step commit{.kind = Kind::Bulk, .y = "E_none", .value = static_cast<std::int64_t>(count(40'000, 133'000))};
  for (std::uint64_t seed = 31; seed < 31 + count(1, 4); ++seed) {
    const std::vector<Step> history = joined({filled, logged_only(seed, start)});
    expect_each_kill_leaves_before_or_after(
        {fmt::format("a checkpoint, seed {}", seed), history, CHECKPOINT, 12, EVERY_CALL});
    expect_each_kill_leaves_before_or_after(
        {fmt::format("a commit that starts a checkpoint, seed {}", seed), history, commit, 6, 60, false});
  }
}

/// The reads that follow a recovery: every rel and node, and the counts and rels of each table from one end and none.
std::vector<Step> reads_after_recovery(const std::vector<Step>& steps) {
  std::vector<Step> checks;
  for (const std::int64_t shape : {1, 7, 9}) checks.push_back({.kind = Kind::Check, .value = shape});
  for (const Step& step : steps) {
    if (step.kind == Kind::AddRel && checks.size() < 8) {
      checks.push_back({.kind = Kind::Check, .x = step.x, .y = step.y, .value = 8});
    }
  }
  return checks;
}

/// The last step that the child said it had done, from what it printed.
std::optional<std::size_t> last_done(const std::string& printed) {
  const std::string said = std::string(RESULT) + "done ";
  const std::size_t at = printed.rfind(said);
  if (at == std::string::npos) return std::nullopt;
  return std::stoul(printed.substr(at + said.size()));
}

TEST(Differential, EveryWriteAcknowledgedBeforeAKillIsRead) {
  side_by_side("kills after a write", count(3, 30), [](std::uint64_t seed) {
    const std::vector<Step> steps = generate(seed, {}, {.steps = 200});
    const std::size_t stop_after = 20 + seed * 37 % 180;
    const std::vector<Step> done(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(stop_after));
    const Job job(done, Start::New, Mode::Stop);
    {
      Program child("graph_store_tests", job.arguments());
      const std::string printed = child.read_until(std::string(RESULT) + "acknowledged");
      child.send_signal(SIGKILL);
      EXPECT_EQ(child.wait(), 128 + SIGKILL);
      EXPECT_THAT(printed, testing::HasSubstr(std::string(RESULT) + "ok")) << "seed " << seed;
    }
    Model model;
    for (const Step& step : done) model.apply(step);
    const auto found = run(*Connection::to(job.graph), model, reads_after_recovery(done));
    EXPECT_FALSE(found) << "seed " << seed << ", killed after " << stop_after << " steps: " << *found;
    delete_database(job.graph);
  });
}

/// Killed in the middle of a write or a checkpoint, the graph reads as the model did before that step or after it.
TEST(Differential, AKillDuringAWriteOrACheckpointLeavesTheGraphBeforeOrAfterIt) {
  side_by_side("kills during a write", count(4, 40), [](std::uint64_t seed) {
    std::vector<Step> steps = generate(seed + 100, {}, {.steps = 240});
    const std::size_t kill_after = 30 + seed * 53 % 150;
    // Every other kill lands on a checkpoint, the others on what the sequence does next.
    if (seed % 2) {
      steps[kill_after + 1] = {.kind = Kind::Checkpoint};
      steps[kill_after + 2] = {.kind = Kind::Checkpoint};
    }
    const Job job(steps, Start::New, Mode::SayEachStep);
    std::string printed;
    {
      Program child("graph_store_tests", job.arguments());
      printed = child.read_until(fmt::format("{}done {}\n", RESULT, kill_after));
      child.send_signal(SIGKILL);
      child.wait();
      printed += child.take_output(200);
    }
    ASSERT_THAT(printed, testing::Not(testing::HasSubstr("at step"))) << "seed " << seed;
    const std::optional<std::size_t> said = last_done(printed);
    ASSERT_TRUE(said) << printed;
    // Each step that the child finished is in the graph, and the one in flight is there whole or not at all.
    Model before;
    for (std::size_t index = 0; index <= *said; ++index) before.apply(steps[index]);
    Model after = before;
    if (*said + 1 < steps.size()) after.apply(steps[*said + 1]);
    {
      const auto conn = Connection::to(job.graph);
      const std::optional<std::string> as_before = compare_all(*conn, before), as_after = compare_all(*conn, after);
      EXPECT_TRUE(!as_before || !as_after) << "seed " << seed << ", killed after step " << *said << " ("
                                           << to_line(steps[*said + 1]) << " in flight): " << *as_before;
      Model& recovered = as_before ? after : before;
      const std::vector<Step> done(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(*said + 1));
      const auto found = run(*conn, recovered, joined({reads_after_recovery(done), {REOPEN}}));
      EXPECT_FALSE(found) << "seed " << seed << ", after the recovery: " << *found;
    }
    delete_database(job.graph);
  });
}

}  // namespace
}  // namespace orrivane::test::differential
