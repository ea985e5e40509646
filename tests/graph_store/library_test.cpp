// What the store relies on of the database library where its own layer cannot make the case: a read transaction held
// open on another of the library's connections, and a graph of the library's own making stopped inside a checkpoint.

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "lbug.hpp"
#include "support/child_process.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

std::string outcome(lbug::main::Connection& connection, const std::string& cypher) {
  const auto result = connection.query(cypher);
  return result->isSuccess() ? "ok" : result->getErrorMessage();
}

/// A commit that takes the log past its size starts a checkpoint, which cannot start while another connection reads.
/// The commit is kept either way, so it says that it succeeded, without waiting for the read that cannot end while it
/// waits; the next commit after the read merges the log.
TEST(Library, ACommitWhoseCheckpointMustWaitForAnOpenReadSucceeds) {
  const Path path = paths::home() / "busy.db";
  lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  config.checkpointThreshold = 64ULL << 10;
  {
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection writer(&database), reader(&database);
    ASSERT_EQ(outcome(writer, "CREATE NODE TABLE N(id STRING, PRIMARY KEY(id))"), "ok");
    ASSERT_EQ(outcome(reader, "BEGIN TRANSACTION READ ONLY"), "ok");
    ASSERT_EQ(outcome(reader, "MATCH (n:N) RETURN count(n)"), "ok");
    ASSERT_EQ(outcome(writer, "BEGIN TRANSACTION"), "ok");
    ASSERT_EQ(outcome(writer, "UNWIND range(1, 20000) AS i CREATE (:N {id: 'n' + string(i)})"), "ok");
    const auto committing = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(writer, "COMMIT"), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - committing, std::chrono::seconds(2))
        << "the commit waited for the read";
    EXPECT_GT(fs::file_size(log_path_of(path)), config.checkpointThreshold) << "the log was merged all the same";
    ASSERT_EQ(outcome(reader, "COMMIT"), "ok");
    EXPECT_EQ(outcome(writer, "CREATE (:N {id: 'later'})"), "ok");
    EXPECT_FALSE(fs::exists(log_path_of(path))) << "the next commit did not merge the log";
  }
  lbug::main::Database database(path.string(), config);
  lbug::main::Connection connection(&database);
  EXPECT_EQ(connection.query("MATCH (n:N) RETURN count(n)")->getNext()->getValue(0)->getValue<std::int64_t>(), 20001);
}

/// A graph that a kill inside its last checkpoint left unreadable ("Found duplicated primary key value T101_10"): that
/// checkpoint wrote in place a page of the key index that the first one had added, before it had logged that it was
/// done.
const std::vector<std::string> FEW_KEYS_THEN_MORE{
    "CREATE NODE TABLE N(id STRING, name STRING, w DOUBLE, PRIMARY KEY(id))",
    "CREATE (n:N {id: 'n2', name: 'a string longer than twelve 5845616343523912254', w: 244.7500})",
    "CHECKPOINT",
    "BEGIN TRANSACTION",
    "UNWIND range(0, 62) AS i CREATE (:N {id: 'T101_' + cast(i AS STRING), name: CASE i % 5 WHEN 0 THEN '' WHEN 1 "
    "THEN 'r' WHEN 2 THEN 'repeated rel text over twelve' WHEN 3 THEN 'r' ELSE 'u' + cast(i AS STRING) END, w: 0.25})",
    "COMMIT",
    "CHECKPOINT",
};

lbug::main::SystemConfig config_of_the_store() {
  lbug::main::SystemConfig config(256ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  return config;
}

/// What a parent process gives its child by `--library-job=`: the graph, and the file change to be killed at.
std::pair<std::string, std::uint64_t> library_job() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (!argument.starts_with("--library-job=")) continue;
    const std::string job = argument.substr(14);
    return {text::before(job, " "), std::stoull(text::after(job, " "))};
  }
  return {};
}

/// Runs the statements on a new graph, killing itself at the given change of the files by the last of them.
TEST(LibraryChild, DISABLED_RunsTheStatementsUpToAKill) {
  const auto [path, call] = library_job();
  lbug::main::Database database(path, config_of_the_store());
  lbug::main::Connection connection(&database);
  for (std::size_t index = 0; index + 1 < FEW_KEYS_THEN_MORE.size(); ++index) {
    ASSERT_EQ(outcome(connection, FEW_KEYS_THEN_MORE[index]), "ok");
  }
  test::file_changes::kill_at(call);
  const std::string last = outcome(connection, FEW_KEYS_THEN_MORE.back());
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
  EXPECT_EQ(last, "ok");
}

/// Opens the graph strictly, as the store does first, or with `--library-job=<graph> 1` up to the damage of its log,
/// as the store does next, and says how many nodes it reads.
TEST(LibraryChild, DISABLED_CountsTheNodes) {
  try {
    lbug::main::SystemConfig config = config_of_the_store();
    config.throwOnWalReplayFailure = library_job().second == 0;
    lbug::main::Database database(library_job().first, config);
    lbug::main::Connection connection(&database);
    const auto result = connection.query("MATCH (n:N) RETURN count(n)");
    ASSERT_TRUE(result->isSuccess()) << result->getErrorMessage();
    std::cout << "nodes " << result->getNext()->getValue(0)->getValue<std::int64_t>() << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

child_process::Finished run_child(std::string_view test, const Path& graph, std::uint64_t call) {
  return child_process::run(paths::program_folder() / "graph_store_tests",
                            {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter=LibraryChild.{}", test),
                             fmt::format("--library-job={} {}", graph.string(), call)});
}

/// What the child that counted the nodes said: how many, or why the open failed.
std::string what_it_read(const child_process::Finished& opened) {
  if (text::contains(opened.output, "refused: ")) {
    return "refused: " + text::before(text::after(opened.output, "refused: "), "\n");
  }
  return text::before(text::after(opened.output, "nodes "), "\n") + " nodes";
}

/// Killed before any one of the file changes of its last checkpoint, the graph opens with all of its 64 nodes, which
/// it held before the checkpoint as after it. Each kill and each open is a process of its own.
TEST(Library, AKillAtEachFileChangeOfACheckpointLeavesAGraphThatOpens) {
  const Path counted = paths::home() / "counted.db";
  const child_process::Finished whole = run_child("DISABLED_RunsTheStatementsUpToAKill", counted, 0);
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const std::uint64_t calls = std::stoull(text::before(text::after(whole.output, "made "), "\n"));
  ASSERT_GT(calls, 100U);
  // Every fourth change in a short run, every one in a long run, on three processes at a time.
  const std::uint64_t every = test::count(4, 1);
  std::vector<std::jthread> workers;
  for (std::uint64_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (std::uint64_t call = 1 + worker * every; call <= calls; call += 3 * every) {
        const Path graph = paths::home() / fmt::format("killed_at_{}.db", call);
        const child_process::Finished killed = run_child("DISABLED_RunsTheStatementsUpToAKill", graph, call);
        EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << "call " << call << ": " << text::last(killed.output, 2000);
        const child_process::Finished opened = run_child("DISABLED_CountsTheNodes", graph, 0);
        EXPECT_EQ(opened.exit_code, 0) << "killed at call " << call << ": " << text::last(opened.output, 2000);
        EXPECT_EQ(what_it_read(opened), "64 nodes") << "killed at call " << call << " of " << calls;
      }
    });
  }
}

/// A log cut off by a kill in mid-write, at every length around each of its pages' ends (a few bytes past one made
/// the library read past its buffer and crash): a strict open refuses it unless it is whole, and an open up to the
/// damage reads the graph without the write that was cut. Neither crashes.
TEST(Library, ALogCutAtAnyLengthAroundItsPagesEndsIsRefusedOrReadUpToTheCut) {
  const Path path = paths::home() / "cut.db";
  {
    lbug::main::Database database(path.string(), config_of_the_store());
    lbug::main::Connection connection(&database);
    ASSERT_EQ(outcome(connection, "CREATE NODE TABLE N(id STRING, s STRING, PRIMARY KEY(id))"), "ok");
    ASSERT_EQ(outcome(connection, "CHECKPOINT"), "ok");
    ASSERT_EQ(
        outcome(connection,
                "UNWIND range(0, 199) AS i CREATE (:N {id: 'k' + cast(i AS STRING), s: "
                "'abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789' + cast(i AS STRING)})"),
        "ok");
  }
  const std::string log = files::read(log_path_of(path)).value();
  constexpr std::size_t PAGE = 4096;
  ASSERT_GT(log.size(), 4 * PAGE);
  std::vector<std::size_t> lengths;
  for (std::size_t end = PAGE; end < log.size(); end += PAGE) {
    for (std::size_t length = end - 2; length <= end + 9 && length < log.size(); ++length) lengths.push_back(length);
  }
  std::vector<std::jthread> workers;
  for (std::size_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (std::size_t index = worker; index < lengths.size(); index += 3) {
        const Path graph = paths::home() / fmt::format("cut_{}.db", lengths[index]);
        for (const std::uint64_t up_to_the_damage : {0, 1}) {
          fs::copy_file(path, graph, fs::copy_options::overwrite_existing);
          files::replace(log_path_of(graph), log.substr(0, lengths[index]));
          const child_process::Finished opened = run_child("DISABLED_CountsTheNodes", graph, up_to_the_damage);
          SCOPED_TRACE(fmt::format("the log cut to {} of {} bytes, opened {}", lengths[index], log.size(),
                                   up_to_the_damage ? "up to the damage" : "strictly"));
          EXPECT_EQ(opened.exit_code, 0) << text::last(opened.output, 2000);
          // A cut that falls between two records of the unfinished transaction shows no damage.
          if (up_to_the_damage) {
            EXPECT_EQ(what_it_read(opened), "0 nodes");
          } else {
            EXPECT_THAT(what_it_read(opened), testing::AnyOf(testing::StartsWith("refused: "), "0 nodes"));
          }
        }
      }
    });
  }
}

/// Graphs of the library's own making that the build before the last two patches left: one whose log was not merged
/// (the 200 rows of `UNWIND range(0, 199)`), and one whose last checkpoint a kill stopped after its record was in the
/// log and before the file had what the record stands for (the statements above, 64 rows). Each opens with every row.
TEST(Library, GraphsThatTheBuildBeforeLeftOpenWithEveryRow) {
  const Path fixtures = "tests/graph_store/fixtures";
  const std::vector<std::tuple<std::string, std::string, std::int64_t>> graphs{
      {"unmerged_log", "MATCH (n:N {id: 'k7'}) RETURN n.s", 200},
      {"stopped_after_checkpoint_record", "MATCH (n:N {id: 'n2'}) RETURN n.name", 64},
  };
  const std::vector<std::string> texts{"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01234567897",
                                       "a string longer than twelve 5845616343523912254"};
  for (std::size_t index = 0; index < graphs.size(); ++index) {
    const auto& [name, read, rows] = graphs[index];
    SCOPED_TRACE(name);
    const Path path = paths::home() / (name + ".db");
    for (const std::string suffix : {".db", ".db.wal", ".db.shadow"}) {
      if (fs::exists(fixtures / (name + suffix)))
        fs::copy_file(fixtures / (name + suffix), paths::home() / (name + suffix));
    }
    lbug::main::SystemConfig config = config_of_the_store();
    config.throwOnWalReplayFailure = true;
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    EXPECT_EQ(connection.query("MATCH (n:N) RETURN count(n)")->getNext()->getValue(0)->getValue<std::int64_t>(), rows);
    EXPECT_EQ(connection.query(read)->getNext()->getValue(0)->getValue<std::string>(), texts[index]);
  }
}

}  // namespace
}  // namespace orrivane
