// Opening a graph whose log a stop left long: the open merges it first, and an open whose merge fails answers in a
// sentence, keeps the log and every acknowledged write, and holds no one else's open or write meanwhile.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <lbug.hpp>

#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/upsert.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr std::int64_t COMMITS = 30;
constexpr std::int64_t ROWS_A_COMMIT = 100;

/// What a child is given by `--opening-job=`: the graph, the file change to fail at (0 for none), and how, or
/// `KILLED` to be killed there.
struct OpeningJob {
  Path graph;
  std::uint64_t call = 0;
  int failure = 0;
};
constexpr int KILLED = -1;

OpeningJob opening_job() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (!argument.starts_with("--opening-job=")) continue;
    const std::vector<std::string> words = text::words(argument.substr(14));
    return {words.at(0), std::stoull(words.at(1)), std::stoi(words.at(2))};
  }
  return {};
}

/// A graph of the store's, sealed at its last checkpoint, with 3,000 Leaves of 1 KB written after it by the library
/// alone in 30 commits and left in its log, some 4 MB of it, as a stop between a commit and its merge leaves them.
void make_a_graph_with_a_long_log(const Path& path) {
  KuzuDriver(path).checkpoint();
  lbug::main::SystemConfig config(256ULL << 20, /*maxNumThreads=*/1);
  config.maxDBSize = 1ULL << 35;
  config.autoCheckpoint = false;
  config.forceCheckpointOnClose = false;
  lbug::main::Database library(path.string(), config);
  lbug::main::Connection connection(&library);
  for (std::int64_t commit = 0; commit < COMMITS; ++commit) {
    const auto written = connection.query(fmt::format(
        "UNWIND range(1, {}) AS i CREATE (:Project {{id: 'logged_{}_' + string(i), desc_text: '{}' + string(i)}})",
        ROWS_A_COMMIT, commit, std::string(1000, 'w')));
    ASSERT_TRUE(written->isSuccess()) << written->getErrorMessage();
  }
}

/// Opens the job's graph through the store, as the service does, with the job's file change of the graph's files
/// failing; at that moment another person opens a new graph and a third writes to one opened before. Says whether
/// they answered, how the open ended, and how many changes of the graph's files it made.
TEST(OpeningChild, DISABLED_OpensFailingBesideOthers) {
  const OpeningJob job = opening_job();
  // An open that waits for itself never ends: it is told as hung.
  std::promise<void> finished;
  std::thread watch([done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(120)) == std::future_status::ready) return;
    std::cout << "hung" << std::endl;
    std::_Exit(4);
  });
  const KuzuDriver bob(job.graph.parent_path() / "bob.db");
  upsert_node(bob.conn(), "Project", "before", {});
  std::string beside = "not run";
  test::file_changes::only_on(job.graph.string());
  if (job.failure == KILLED) {
    test::file_changes::kill_at(job.call);
    const KuzuDriver ann(job.graph);
    std::cout << "opened" << std::endl;
    std::_Exit(0);
  }
  test::file_changes::fail_at(job.call, static_cast<test::file_changes::Failure>(job.failure), [&] {
    auto others = std::async(std::launch::async, [&] {
      const KuzuDriver carol(job.graph.parent_path() / "carol.db");
      upsert_node(carol.conn(), "Project", "new", {});
      upsert_node(bob.conn(), "Project", "beside", {});
    });
    if (others.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      std::cout << "beside: held" << std::endl;
      std::_Exit(3);
    }
    others.get();
    beside = "answered";
  });
  try {
    const KuzuDriver ann(job.graph);
    std::cout << "opened" << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
  std::cout << "beside: " << beside << std::endl;
  finished.set_value();
  watch.join();
}

/// Opens the job's graph through the store and says how many of the logged Leaves it reads.
TEST(OpeningChild, DISABLED_CountsTheLoggedLeaves) {
  try {
    const KuzuDriver driver(opening_job().graph);
    std::cout
        << "logged "
        << driver.conn().execute("MATCH (p:Project) WHERE p.id STARTS WITH 'logged_' RETURN count(p) AS n").count("n")
        << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

child_process::Finished run_child(std::string_view test, const Path& graph, std::uint64_t call = 0, int failure = 0) {
  return child_process::run(paths::program_folder() / "graph_store_tests",
                            {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter=OpeningChild.{}", test),
                             fmt::format("--opening-job={} {} {}", graph.string(), call, failure)});
}

std::string said(const child_process::Finished& child, std::string_view what) {
  return text::contains(child.output, what) ? text::before(text::after(child.output, what), "\n") : "";
}

/// The graph and its files as they are, for a copy to start from.
void copy_graph(const Path& from, const Path& to) {
  fs::create_directories(to.parent_path());
  for (const auto& [source, target] : {std::pair{from, to}, {log_path_of(from), log_path_of(to)}}) {
    if (fs::exists(source)) fs::copy_file(source, target);
  }
}

/// The open's merge fails at each of its file changes in each way (a disk that is full or failing, memory that runs
/// out): each open answers, in a sentence that names the graph, while another person opens a new graph and a third
/// writes beside it; and a later open reads every logged Leaf. The open that met a failed merge had held the
/// process's schema lock while it opened the file again for its next statement, and so waited for itself, with every
/// other open of the process behind it.
TEST(StoreOpens, AnOpenWhoseMergeFailsAnswersAndHoldsNoOneElse) {
  const Path made = paths::home() / "made" / "long_log.db";
  make_a_graph_with_a_long_log(made);
  ASSERT_GT(fs::file_size(log_path_of(made)), 2U << 20);
  const Path counted = paths::home() / "counted" / "long_log.db";
  copy_graph(made, counted);
  const child_process::Finished whole = run_child("DISABLED_OpensFailingBesideOthers", counted);
  ASSERT_EQ(said(whole, "beside: "), "not run") << text::last(whole.output, 2000);
  ASSERT_TRUE(text::contains(whole.output, "opened")) << text::last(whole.output, 2000);
  EXPECT_FALSE(fs::exists(log_path_of(counted))) << "the open merged its log";
  const std::uint64_t calls = std::stoull(said(whole, "made "));
  ASSERT_GT(calls, 10U);

  const std::vector<std::pair<test::file_changes::Failure, std::string>> failures{
      {test::file_changes::Failure::NO_SPACE, "no space"},
      {test::file_changes::Failure::IO_ERROR, "an I/O error"},
      {test::file_changes::Failure::OUT_OF_MEMORY, "memory run out"},
  };
  const std::uint64_t every = test::count(std::max<std::uint64_t>(calls / 12, 1), 1);
  std::atomic<int> refused = 0;
  std::vector<std::jthread> workers;
  for (int worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (const auto& [failure, name] : failures) {
        for (std::uint64_t call = 1 + worker * every; call <= calls; call += 3 * every) {
          SCOPED_TRACE(fmt::format("{} at change {} of {}", name, call, calls));
          const Path graph =
              paths::home() / fmt::format("failed_{}_at_{}", static_cast<int>(failure), call) / "long_log.db";
          copy_graph(made, graph);
          const child_process::Finished opened =
              run_child("DISABLED_OpensFailingBesideOthers", graph, call, static_cast<int>(failure));
          ASSERT_EQ(opened.exit_code, 0) << text::last(opened.output, 2000);
          EXPECT_EQ(said(opened, "beside: "), "answered") << text::last(opened.output, 2000);
          if (const std::string refusal = said(opened, "refused: "); !refusal.empty()) {
            ++refused;
            EXPECT_THAT(refusal, testing::StartsWith("Cannot open the graph " + graph.string() + ": "));
            EXPECT_THAT(refusal, testing::Not(HasSubstr("damaged")));
          } else {
            EXPECT_TRUE(text::contains(opened.output, "opened")) << text::last(opened.output, 2000);
          }
          const child_process::Finished read = run_child("DISABLED_CountsTheLoggedLeaves", graph);
          EXPECT_EQ(said(read, "logged "), std::to_string(COMMITS * ROWS_A_COMMIT)) << text::last(read.output, 2000);
        }
      }
    });
  }
  workers.clear();
  EXPECT_GT(refused, 0);
}

/// A kill at each file change of an open's merge: the next open reads every logged Leaf.
TEST(StoreOpens, AnOpenKilledInItsMergeLosesNoLoggedWrite) {
  const Path made = paths::home() / "made" / "long_log.db";
  make_a_graph_with_a_long_log(made);
  const Path counted = paths::home() / "counted" / "long_log.db";
  copy_graph(made, counted);
  const child_process::Finished whole = run_child("DISABLED_OpensFailingBesideOthers", counted);
  const std::uint64_t calls = std::stoull(said(whole, "made "));
  ASSERT_GT(calls, 10U) << text::last(whole.output, 2000);
  const std::uint64_t every = test::count(std::max<std::uint64_t>(calls / 12, 1), 1);
  std::atomic<int> killed = 0;
  std::vector<std::jthread> workers;
  for (std::uint64_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (std::uint64_t call = 1 + worker * every; call <= calls; call += 3 * every) {
        SCOPED_TRACE(fmt::format("killed at change {} of {}", call, calls));
        const Path graph = paths::home() / fmt::format("killed_at_{}", call) / "long_log.db";
        copy_graph(made, graph);
        const child_process::Finished opened = run_child("DISABLED_OpensFailingBesideOthers", graph, call, KILLED);
        if (opened.exit_code == 128 + SIGKILL) ++killed;
        const child_process::Finished read = run_child("DISABLED_CountsTheLoggedLeaves", graph);
        EXPECT_EQ(said(read, "logged "), std::to_string(COMMITS * ROWS_A_COMMIT)) << text::last(read.output, 2000);
      }
    });
  }
  workers.clear();
  EXPECT_GT(killed, 0);
}

/// A graph whose merge needs more memory than the limit gives one graph: the write that made its log long is kept, the
/// open after it fails in a sentence that names the setting, rather than replaying an ever longer log at each open,
/// and once the limit is raised the graph opens with every write merged. Before, the pool was the same for every
/// graph, and past it every merge failed while the log grew.
TEST(StoreMerges, AGraphWhoseMergeNeedsMoreThanTheLimitIsToldSoAndOpensOnceItIsRaised) {
  const Path path = paths::home() / "grown.db";
  KuzuDriver(path).checkpoint();
  {
    lbug::main::SystemConfig config(256ULL << 20, /*maxNumThreads=*/1);
    config.maxDBSize = 1ULL << 35;
    config.forceCheckpointOnClose = false;
    lbug::main::Database library(path.string(), config);
    lbug::main::Connection connection(&library);
    for (int batch = 0; batch < 4; ++batch) {
      const auto written = connection.query(
          fmt::format("UNWIND range({0}, {0} + 9999) AS i CREATE (:Project {{id: 'grown_' + string(i), desc_text: "
                      "'{1}' + string(i)}})",
                      batch * 10000, std::string(1500, 'g')));
      ASSERT_TRUE(written->isSuccess()) << written->getErrorMessage();
      ASSERT_TRUE(connection.query("CHECKPOINT")->isSuccess());
    }
  }
  struct Limit {
    explicit Limit(std::uint64_t bytes) { set_graph_memory_limit(bytes); }
    ~Limit() { set_graph_memory_limit(4ULL << 30); }
  };
  const auto leaves = [](const KuzuDriver& driver) {
    return driver.conn().execute("MATCH (p:Project) RETURN count(p) AS n").count("n");
  };
  {
    const Limit small(32ULL << 20);
    const KuzuDriver driver(path);
    driver.conn().execute(
        "UNWIND range(1, 2000) AS i CREATE (:Project {id: 'late_' + string(i), desc_text: $text + string(i)})",
        {{"text", std::string(1500, 'l')}});
    EXPECT_THAT([&] { leaves(driver); },
                testing::ThrowsMessage<StorageError>(testing::AllOf(
                    testing::StartsWith("Cannot open the graph " + driver.db_path().string()),
                    HasSubstr("needs more memory than the store may give one graph (32 MB, GRAPH_MEMORY_LIMIT_MB"),
                    HasSubstr("Every acknowledged write is kept in its log"))));
    EXPECT_TRUE(fs::exists(log_path_of(path)));
  }
  const KuzuDriver driver(path);
  EXPECT_EQ(leaves(driver), 42000);
  EXPECT_FALSE(fs::exists(log_path_of(path))) << "the open merged the log";
}

}  // namespace
}  // namespace orrivane
