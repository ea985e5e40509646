// What the store relies on of the database library where its own layer cannot make the case: a read transaction held
// open on another of the library's connections, and a graph of the library's own making stopped inside a checkpoint;
// and, through the store, checkpoints that fail at one of their file changes, and the writes that come after them.

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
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

/// Statements run on a new graph, with the process killed at one of the file changes of the last `killed_in`; the
/// graph then holds `nodes` whether it opens as before them or after. A short run kills at every `short_every`-th.
struct Killed {
  std::string name;
  std::vector<std::string> statements;
  std::size_t killed_in;
  std::int64_t nodes;
  std::uint64_t short_every;
};

std::vector<std::string> with(std::vector<std::string> statements, const std::vector<std::string>& more) {
  statements.insert(statements.end(), more.begin(), more.end());
  return statements;
}

const std::vector<Killed>& killed_checkpoints() {
  static const std::vector<Killed> cases{
      {"a checkpoint of a log", FEW_KEYS_THEN_MORE, 1, 64, 4},
      // The first checkpoint removes the log, so the second begins one of its own for its record.
      {"a checkpoint that finds no log",
       {FEW_KEYS_THEN_MORE[0], FEW_KEYS_THEN_MORE[1], "CHECKPOINT", "CHECKPOINT"},
       1,
       1,
       1},
      {"two checkpoints in a row", with(FEW_KEYS_THEN_MORE, {"CHECKPOINT"}), 2, 64, 1},
  };
  return cases;
}

lbug::main::SystemConfig config_of_the_store() {
  lbug::main::SystemConfig config(256ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  return config;
}

/// What a parent process gives its child by `--library-job=`: the graph, a number (the file change to be killed at,
/// or how to open) and any further words.
struct LibraryJob {
  std::string graph;
  std::uint64_t call = 0;
  std::vector<std::uint64_t> more;
};

LibraryJob library_job() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (!argument.starts_with("--library-job=")) continue;
    const std::vector<std::string> words = text::words(argument.substr(14));
    LibraryJob job{words.at(0), std::stoull(words.at(1)), {}};
    for (std::size_t index = 2; index < words.size(); ++index) job.more.push_back(std::stoull(words[index]));
    return job;
  }
  return {};
}

/// Runs the statements of a case of `killed_checkpoints` on a new graph, killing itself at the given change of the
/// files by the last of them.
TEST(LibraryChild, DISABLED_RunsTheStatementsUpToAKill) {
  const LibraryJob job = library_job();
  const Killed& killed = killed_checkpoints().at(job.more.at(0));
  lbug::main::Database database(job.graph, config_of_the_store());
  lbug::main::Connection connection(&database);
  const std::size_t armed = killed.statements.size() - killed.killed_in;
  for (std::size_t index = 0; index < armed; ++index) ASSERT_EQ(outcome(connection, killed.statements[index]), "ok");
  test::file_changes::kill_at(job.call);
  std::vector<std::string> outcomes;
  for (std::size_t index = armed; index < killed.statements.size(); ++index) {
    outcomes.push_back(outcome(connection, killed.statements[index]));
  }
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
  EXPECT_THAT(outcomes, testing::Each(testing::Eq("ok")));
}

/// Opens the graph strictly, as the store does first, or with `--library-job=<graph> 1` up to the damage of its log,
/// as the store does next, and says how many nodes it reads.
TEST(LibraryChild, DISABLED_CountsTheNodes) {
  try {
    lbug::main::SystemConfig config = config_of_the_store();
    config.throwOnWalReplayFailure = library_job().call == 0;
    lbug::main::Database database(library_job().graph, config);
    lbug::main::Connection connection(&database);
    const auto result = connection.query("MATCH (n:N) RETURN count(n)");
    ASSERT_TRUE(result->isSuccess()) << result->getErrorMessage();
    std::cout << "nodes " << result->getNext()->getValue(0)->getValue<std::int64_t>() << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

/// Opens the graph strictly with the process killed at the job's file change of the open (its own recovery), and says
/// how many changes the open made when it was not killed.
TEST(LibraryChild, DISABLED_OpensUpToAKill) {
  const LibraryJob job = library_job();
  test::file_changes::kill_at(job.call);
  try {
    lbug::main::SystemConfig config = config_of_the_store();
    config.throwOnWalReplayFailure = true;
    const lbug::main::Database database(job.graph, config);
    std::cout << "made " << test::file_changes::made() << std::endl;
  } catch (const std::exception& error) {
    std::cout << "made " << test::file_changes::made() << "\nrefused: " << error.what() << std::endl;
  }
  test::file_changes::kill_at(0);
}

/// Runs the test `test` of this program (its suite and name) in a process of its own, with the job it is given.
child_process::Finished run_child(std::string_view test, const Path& graph, std::uint64_t call,
                                  const std::vector<std::uint64_t>& more = {}) {
  std::string job = fmt::format("--library-job={} {}", graph.string(), call);
  for (const std::uint64_t word : more) job += fmt::format(" {}", word);
  const std::string name = text::contains(test, ".") ? std::string(test) : fmt::format("LibraryChild.{}", test);
  return child_process::run(paths::program_folder() / "graph_store_tests",
                            {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter={}", name), job});
}

/// What the child that counted the nodes said: how many, or why the open failed.
std::string what_it_read(const child_process::Finished& opened) {
  if (text::contains(opened.output, "refused: ")) {
    return "refused: " + text::before(text::after(opened.output, "refused: "), "\n");
  }
  return text::before(text::after(opened.output, "nodes "), "\n") + " nodes";
}

/// How many file changes a child that was not killed says it made.
std::uint64_t changes_made(const child_process::Finished& whole) {
  return std::stoull(text::before(text::after(whole.output, "made "), "\n"));
}

/// Calls `check` with each of the calls from 1 to `calls`, every `every`-th of them, on three threads at a time in a
/// short run and on one for each core in a long one.
void on_threads(std::uint64_t calls, std::uint64_t every, const std::function<void(std::uint64_t)>& check) {
  const std::uint64_t threads = test::count(3, std::max(3U, std::thread::hardware_concurrency()));
  std::vector<std::jthread> workers;
  for (std::uint64_t worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&, worker] {
      for (std::uint64_t call = 1 + worker * every; call <= calls; call += threads * every) check(call);
    });
  }
}

/// Killed before any one of the file changes of its last checkpoints, a graph opens with all of its nodes, which it
/// held before the checkpoints as after them: a checkpoint of a log, one that begins a log of its own because the one
/// before removed the log (a kill there left a log begun after one checkpoint more than its file had, and every open
/// refused the graph as older than its log), and two in a row. Each kill and each open is a process of its own.
TEST(Library, AKillAtEachFileChangeOfACheckpointLeavesAGraphThatOpens) {
  for (std::uint64_t index = 0; index < killed_checkpoints().size(); ++index) {
    const Killed& killed = killed_checkpoints()[index];
    SCOPED_TRACE(killed.name);
    const Path counted = paths::home() / fmt::format("counted_{}.db", index);
    const child_process::Finished whole = run_child("DISABLED_RunsTheStatementsUpToAKill", counted, 0, {index});
    ASSERT_EQ(whole.exit_code, 0) << whole.output;
    const std::uint64_t calls = changes_made(whole);
    ASSERT_GT(calls, 10U);
    on_threads(calls, test::count(killed.short_every, 1), [&](std::uint64_t call) {
      const Path graph = paths::home() / fmt::format("killed_{}_at_{}.db", index, call);
      const child_process::Finished died = run_child("DISABLED_RunsTheStatementsUpToAKill", graph, call, {index});
      EXPECT_EQ(died.exit_code, 128 + SIGKILL) << "call " << call << ": " << text::last(died.output, 2000);
      const child_process::Finished opened = run_child("DISABLED_CountsTheNodes", graph, 0);
      EXPECT_EQ(opened.exit_code, 0) << "killed at call " << call << ": " << text::last(opened.output, 2000);
      EXPECT_EQ(what_it_read(opened), fmt::format("{} nodes", killed.nodes))
          << "killed at call " << call << " of " << calls;
    });
  }
}

/// A folder of its own for the graphs of one run, removed when the run is done: a long run makes thousands of graphs,
/// some of several megabytes.
class RunFolder {
 public:
  explicit RunFolder(const std::string& name) : folder_(paths::home() / name) { fs::create_directories(folder_); }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  Path graph(std::string_view name = "g") const { return folder_ / fmt::format("{}.db", name); }

 private:
  Path folder_;
};

/// Copies a graph with the log and the shadow file that lie beside it.
void copy_graph(const Path& from, const Path& to) {
  for (const std::string_view suffix : {"", ".wal", ".shadow"}) {
    if (fs::exists(paths::with_suffix(from, suffix))) {
      fs::copy_file(paths::with_suffix(from, suffix), paths::with_suffix(to, suffix),
                    fs::copy_options::overwrite_existing);
    }
  }
}

/// Killed at any file change of its own recovery, an open that finishes a checkpoint which a kill stopped leaves a
/// graph that reads as after that checkpoint, opened in a fresh process and again after that. The recovery finished
/// the checkpoint from the shadow file and removed that file before the log: a kill between the two left a log that
/// ends in the checkpoint's record with no shadow file, and every open answered that it could not open the shadow file.
/// Each state that a kill in a checkpoint of `killed_checkpoints` leaves, and each that earlier builds left.
TEST(Library, AKillAtEachFileChangeOfTheOpensOwnRecoveryLeavesTheStateAfterTheCheckpoint) {
  struct Start {
    std::string name;
    Path graph;
    std::int64_t nodes;
  };
  std::vector<Start> starts;
  for (const std::string name : {"stopped_after_checkpoint_record", "log_begun_one_past_its_file"}) {
    const Path graph = paths::home() / fmt::format("fixture_{}.db", name);
    copy_graph(Path("tests/graph_store/fixtures") / (name + ".db"), graph);
    starts.push_back({name, graph, name == std::string("log_begun_one_past_its_file") ? 1 : 64});
  }
  for (std::uint64_t index = 0; index < killed_checkpoints().size(); ++index) {
    const Killed& killed = killed_checkpoints()[index];
    const Path counted = paths::home() / fmt::format("recovery_counted_{}.db", index);
    const child_process::Finished whole = run_child("DISABLED_RunsTheStatementsUpToAKill", counted, 0, {index});
    ASSERT_EQ(whole.exit_code, 0) << whole.output;
    const std::uint64_t calls = changes_made(whole);
    for (std::uint64_t call = 1; call <= calls; call += test::count(std::max<std::uint64_t>(calls / 6, 1), 1)) {
      const Path graph = paths::home() / fmt::format("recovery_start_{}_at_{}.db", index, call);
      const child_process::Finished died = run_child("DISABLED_RunsTheStatementsUpToAKill", graph, call, {index});
      ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
      starts.push_back({fmt::format("{}, killed at {} of {}", killed.name, call, calls), graph, killed.nodes});
    }
  }
  std::atomic<int> recoveries_killed = 0;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    const Path counted = paths::with_suffix(start.graph, ".counted");
    copy_graph(start.graph, counted);
    const child_process::Finished whole = run_child("DISABLED_OpensUpToAKill", counted, 0);
    ASSERT_EQ(whole.exit_code, 0) << whole.output;
    ASSERT_FALSE(text::contains(whole.output, "refused: ")) << whole.output;
    const std::uint64_t calls = changes_made(whole);
    on_threads(calls, 1, [&](std::uint64_t call) {
      SCOPED_TRACE(fmt::format("the open killed at {} of {}", call, calls));
      const RunFolder run(fmt::format("{}_open_killed_at_{}", start.graph.stem().string(), call));
      const Path graph = run.graph();
      copy_graph(start.graph, graph);
      const child_process::Finished died = run_child("DISABLED_OpensUpToAKill", graph, call);
      EXPECT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
      ++recoveries_killed;
      for (const std::string_view open : {"first", "again"}) {
        const child_process::Finished opened = run_child("DISABLED_CountsTheNodes", graph, 0);
        EXPECT_EQ(opened.exit_code, 0) << open << ": " << text::last(opened.output, 2000);
        EXPECT_EQ(what_it_read(opened), fmt::format("{} nodes", start.nodes)) << "opened " << open;
      }
    });
  }
  EXPECT_GT(recoveries_killed, 0);
}

/// Opens the job's graph, writes a row and checkpoints, killed at the job's file change of that checkpoint.
TEST(LibraryChild, DISABLED_WritesThenCheckpointsUpToAKill) {
  const LibraryJob job = library_job();
  lbug::main::Database database(job.graph, config_of_the_store());
  lbug::main::Connection connection(&database);
  ASSERT_EQ(outcome(connection, "UNWIND range(1, 200) AS i CREATE (:N {id: 'another ' + string(i), name: 'x'})"), "ok");
  test::file_changes::kill_at(job.call);
  ASSERT_EQ(outcome(connection, "CHECKPOINT"), "ok");
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// A shadow file of another checkpoint of the same database, whose header carries the count of the log one past its
/// file that an earlier build left, is not replayed into that file: it was, and the graph then crashed every open.
/// Either the graph reads as that build left it, or the open is refused; it never crashes.
TEST(Library, AShadowFileOfAnotherCheckpointBesideALogOnePastItsFileIsNotReplayed) {
  const Path fixture = "tests/graph_store/fixtures/log_begun_one_past_its_file.db";
  const Path counted = paths::home() / "another_counted.db";
  fs::copy_file(fixture, counted);
  const child_process::Finished whole = run_child("DISABLED_WritesThenCheckpointsUpToAKill", counted, 0);
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const std::uint64_t calls = changes_made(whole);
  std::atomic<int> shadows = 0;
  on_threads(calls, 1, [&](std::uint64_t call) {
    SCOPED_TRACE(fmt::format("the other checkpoint killed at {} of {}", call, calls));
    const Path other = paths::home() / fmt::format("another_at_{}.db", call);
    fs::copy_file(fixture, other);
    const child_process::Finished died = run_child("DISABLED_WritesThenCheckpointsUpToAKill", other, call);
    ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
    if (!fs::exists(paths::with_suffix(other, ".shadow"))) return;
    ++shadows;
    const Path graph = paths::home() / fmt::format("beside_another_at_{}.db", call);
    copy_graph(fixture, graph);
    fs::copy_file(paths::with_suffix(other, ".shadow"), paths::with_suffix(graph, ".shadow"),
                  fs::copy_options::overwrite_existing);
    const child_process::Finished opened = run_child("DISABLED_CountsTheNodes", graph, 0);
    EXPECT_EQ(opened.exit_code, 0) << text::last(opened.output, 2000);
    EXPECT_THAT(what_it_read(opened), testing::AnyOf("1 nodes", testing::StartsWith("refused: ")));
    const child_process::Finished again = run_child("DISABLED_CountsTheNodes", graph, 0);
    EXPECT_EQ(again.exit_code, 0) << text::last(again.output, 2000);
  });
  EXPECT_GT(shadows, 0);
}

/// The graph of the store's checkpoints that fail: keys longer than twelve bytes, which the key index keeps apart from
/// its slots, and rels between them.
void set_up_keys(Connection& conn) {
  conn.execute("CREATE NODE TABLE IF NOT EXISTS N(id STRING, PRIMARY KEY(id))");
  conn.execute("CREATE REL TABLE IF NOT EXISTS R(FROM N TO N)");
}

constexpr std::int64_t KEYS_A_BATCH = 2000;

constexpr std::int64_t KEYS_A_REL = 20;

/// Writes the `batch`-th batch of keys, and a rel from every `KEYS_A_REL`-th of them to the next.
void write_keys(Connection& conn, std::int64_t batch) {
  const Params range{{"from", batch * KEYS_A_BATCH}, {"to", (batch + 1) * KEYS_A_BATCH - 1}, {"step", KEYS_A_REL}};
  conn.execute("UNWIND range($from, $to) AS i CREATE (:N {id: 'fail-key-long-' + cast(i AS STRING)})", range);
  conn.execute(
      "UNWIND range($from, $to, $step) AS i MATCH (a:N {id: 'fail-key-long-' + cast(i AS STRING)}), (b:N {id: "
      "'fail-key-long-' + cast(i + 1 AS STRING)}) CREATE (a)-[:R]->(b)",
      range);
}

/// Through the store: two batches of keys with a checkpoint between them, a checkpoint that fails at the job's file
/// change in the job's way (the first of its further words, a `Failure`), a third batch, and a last checkpoint, killed
/// at the job's second further word unless it is 0. Says how many batches were acknowledged.
TEST(StoreChild, DISABLED_FailsACheckpointThenWritesOn) {
  const LibraryJob job = library_job();
  const auto conn = Connection::to(job.graph, set_up_keys);
  conn->open();
  const auto write = [&](std::int64_t batch) {
    write_keys(*conn, batch);
    std::cout << "acknowledged batch " << batch << std::endl;
  };
  write(0);
  conn->checkpoint();
  write(1);
  test::file_changes::fail_at(job.call, static_cast<test::file_changes::Failure>(job.more.at(0)));
  std::string failure = "none";
  try {
    conn->checkpoint();
  } catch (const GraphError& error) {
    failure = error.what();
  }
  std::cout << "made " << test::file_changes::made() << "\nthe checkpoint failed: " << failure << std::endl;
  test::file_changes::kill_at(0);
  write(2);
  test::file_changes::kill_at(job.more.at(1));
  conn->checkpoint();
  std::cout << "last made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// Opens the graph through the store, as a fresh process of the service does, and says what it reads of the keys.
TEST(StoreChild, DISABLED_ReadsTheKeys) {
  try {
    const auto conn = Connection::to(library_job().graph, set_up_keys);
    conn->open();
    const std::int64_t nodes = conn->execute("MATCH (n:N) RETURN count(n) AS c").count("c");
    // Each key is looked up on its own, as the index finds it.
    std::int64_t found = 0;
    for (std::int64_t key = 0; key < nodes + KEYS_A_BATCH; ++key) {
      found +=
          conn->execute("MATCH (n:N {id: $id}) RETURN count(n) AS c", {{"id", fmt::format("fail-key-long-{}", key)}})
              .count("c");
    }
    std::cout << fmt::format("nodes {}, ids {}, found {}, rels {}", nodes,
                             conn->execute("MATCH (n:N) RETURN count(DISTINCT n.id) AS c").count("c"), found,
                             conn->execute("MATCH ()-[r:R]->() RETURN count(r) AS c").count("c"))
              << std::endl;
    try {
      conn->execute("CREATE (:N {id: 'fail-key-long-2000'})");
      std::cout << "a key written twice" << std::endl;
    } catch (const GraphError&) {
    }
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

/// What a store that acknowledged `batches` of keys must read.
std::string keys_of(std::int64_t batches) {
  const std::int64_t nodes = batches * KEYS_A_BATCH;
  return fmt::format("nodes {}, ids {}, found {}, rels {}", nodes, nodes, nodes, nodes / KEYS_A_REL);
}

/// The batches that the child that wrote them had acknowledged, and what a fresh process read of them.
void expect_every_acknowledged_key(const child_process::Finished& wrote, const Path& graph) {
  std::int64_t batches = 0;
  while (text::contains(wrote.output, fmt::format("acknowledged batch {}", batches))) ++batches;
  const child_process::Finished read = run_child("StoreChild.DISABLED_ReadsTheKeys", graph, 0);
  EXPECT_EQ(read.exit_code, 0) << text::last(read.output, 2000);
  EXPECT_EQ(text::before(text::after(read.output, "[ RUN      ] StoreChild.DISABLED_ReadsTheKeys\n"), "\n"),
            keys_of(batches))
      << text::last(read.output, 1000) << "\nafter writing\n"
      << text::last(wrote.output, 1000);
  if (batches > 1) {
    EXPECT_FALSE(text::contains(read.output, "a key written twice"));
  }
}

const std::vector<std::pair<test::file_changes::Failure, std::string>> FAILURES{
    {test::file_changes::Failure::NO_SPACE, "no space"},
    {test::file_changes::Failure::IO_ERROR, "an I/O error"},
    {test::file_changes::Failure::OUT_OF_MEMORY, "memory run out"},
};

/// A checkpoint through the store that fails at any one of its file changes, in any way, costs no write that the store
/// acknowledged, before it or after it: the graph read in a fresh process holds every key once, found by its key, and
/// every rel. After a failure that did not say it was the disk's, the database went on in memory, and the next
/// checkpoint wrote a key index that lost keys and gave rows each other's ids.
TEST(StoreCheckpoints, AFailureAtEachFileChangeOfACheckpointCostsNoAcknowledgedWrite) {
  const child_process::Finished whole =
      run_child("StoreChild.DISABLED_FailsACheckpointThenWritesOn", paths::home() / "whole.db", 0, {0, 0});
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  expect_every_acknowledged_key(whole, paths::home() / "whole.db");
  const std::uint64_t calls = changes_made(whole);
  ASSERT_GT(calls, 10U);
  for (const auto& [failure, name] : FAILURES) {
    SCOPED_TRACE(name);
    on_threads(calls, test::count(131, 3), [&](std::uint64_t call) {
      SCOPED_TRACE(fmt::format("failed at call {} of {}", call, calls));
      const Path graph = paths::home() / fmt::format("failed_{}_at_{}.db", static_cast<int>(failure), call);
      const child_process::Finished wrote = run_child("StoreChild.DISABLED_FailsACheckpointThenWritesOn", graph, call,
                                                      {static_cast<std::uint64_t>(failure), 0});
      EXPECT_EQ(wrote.exit_code, 0) << text::last(wrote.output, 2000);
      expect_every_acknowledged_key(wrote, graph);
    });
  }
}

/// A checkpoint that a commit starts, once the log has grown past its size, and that fails, however it failed, leaves
/// the commit kept: the commit succeeds, and the checkpoint's failure, which begins "Checkpoint failed: ", is told
/// apart to the caller, who opens the database again and finds the commit. The commit answered the checkpoint's
/// failure, and a person told that a write failed writes it again.
TEST(Library, ACheckpointThatACommitStartedAndThatFailedLeavesTheCommitKeptAndSaysSoApart) {
  const std::string write = "UNWIND range(1, 3000) AS i CREATE (:N {id: 'a key longer than twelve ' + string(i)})";
  struct Commit {
    std::string outcome;
    std::optional<std::string> checkpoint_failure;
    std::uint64_t made = 0;
  };
  const auto changes_of_the_commit = [&](std::uint64_t threshold, std::uint64_t fail_at,
                                         test::file_changes::Failure failure, const Path& path) {
    lbug::main::SystemConfig config = config_of_the_store();
    config.checkpointThreshold = threshold;
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    EXPECT_EQ(outcome(connection, "CREATE NODE TABLE N(id STRING, PRIMARY KEY(id))"), "ok");
    EXPECT_EQ(outcome(connection, "CHECKPOINT"), "ok");
    test::file_changes::fail_at(fail_at, failure);
    Commit commit{.outcome = outcome(connection, write)};
    commit.made = test::file_changes::made();
    test::file_changes::kill_at(0);
    commit.checkpoint_failure = database.takeCheckpointFailureAfterCommit();
    return commit;
  };
  // The commit's own changes, with no checkpoint after it; the next change is the checkpoint's first.
  const Commit kept =
      changes_of_the_commit(64ULL << 20, 0, test::file_changes::Failure::NO_SPACE, paths::home() / "no_checkpoint.db");
  ASSERT_EQ(kept.outcome, "ok");
  EXPECT_EQ(kept.checkpoint_failure, std::nullopt);
  for (const auto& [failure, name] : FAILURES) {
    SCOPED_TRACE(name);
    const Path path = paths::home() / fmt::format("started_{}.db", static_cast<int>(failure));
    const Commit failed = changes_of_the_commit(64ULL << 10, kept.made + 1, failure, path);
    EXPECT_EQ(failed.outcome, "ok");
    EXPECT_THAT(failed.checkpoint_failure, testing::Optional(testing::StartsWith("Checkpoint failed: ")));
    EXPECT_GT(failed.made, kept.made);
    EXPECT_THAT(run_child("DISABLED_CountsTheNodes", path, 0).output, testing::HasSubstr("nodes 3000\n"));
  }
}

/// Runs the job of a checkpoint that fails at `failed` (none at 0) and of the next, killed at `call` of its `last`
/// file changes, and reads every acknowledged key after it.
void kill_after(std::uint64_t failed, std::uint64_t call, std::uint64_t last) {
  SCOPED_TRACE(fmt::format("killed at call {} of {}", call, last));
  const Path graph = paths::home() / fmt::format("killed_after_{}_at_{}.db", failed, call);
  const auto memory = static_cast<std::uint64_t>(test::file_changes::Failure::OUT_OF_MEMORY);
  const child_process::Finished died =
      run_child("StoreChild.DISABLED_FailsACheckpointThenWritesOn", graph, failed, {memory, call});
  EXPECT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
  expect_every_acknowledged_key(died, graph);
}

/// A kill at any file change of the checkpoint after one that failed leaves every acknowledged write, in a graph that
/// opens. So does a kill among the first changes of a checkpoint after one that did not fail, which write pages into
/// space that an earlier checkpoint freed and that the header before does not use.
TEST(StoreCheckpoints, AKillAtEachFileChangeOfTheCheckpointAfterAFailedOneCostsNoAcknowledgedWrite) {
  const child_process::Finished whole =
      run_child("StoreChild.DISABLED_FailsACheckpointThenWritesOn", paths::home() / "whole.db", 0, {0, 0});
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const std::uint64_t calls = changes_made(whole);
  const std::uint64_t last_whole = std::stoull(text::before(text::after(whole.output, "last made "), "\n"));
  on_threads(4, 1, [&](std::uint64_t index) { kill_after(0, 1 + index * 8, last_whole); });
  const auto memory = static_cast<std::uint64_t>(test::file_changes::Failure::OUT_OF_MEMORY);
  // The checkpoint before fails half way in a short run, and at every eighth of it in a long one.
  const std::uint64_t failures_every = test::count(calls / 2, calls / 8);
  for (std::uint64_t failed = failures_every; failed <= test::count(calls / 2, calls); failed += failures_every) {
    SCOPED_TRACE(fmt::format("the checkpoint before failed at call {} of {}", failed, calls));
    const Path counted = paths::home() / fmt::format("counted_after_{}.db", failed);
    const child_process::Finished unkilled =
        run_child("StoreChild.DISABLED_FailsACheckpointThenWritesOn", counted, failed, {memory, 0});
    ASSERT_EQ(unkilled.exit_code, 0) << text::last(unkilled.output, 2000);
    const std::uint64_t last = std::stoull(text::before(text::after(unkilled.output, "last made "), "\n"));
    on_threads(last, test::count(131, 8), [&](std::uint64_t call) { kill_after(failed, call, last); });
  }
}

constexpr std::int64_t STATEMENTS = 30;
constexpr std::int64_t KEYS_A_STATEMENT = 1000;

/// Through the store: a batch of keys and a checkpoint, then `STATEMENTS` writes of keys. The job's file change,
/// counted from the start of the write that the job's second further word names, fails in the job's way (its first
/// further word, a `Failure`): on the way to the log of that write's commit, or in the checkpoint that the log's size
/// makes that commit start. Says what became of each write, and the file changes that each made unarmed.
TEST(StoreChild, DISABLED_FailsACommitThenWritesOn) {
  const LibraryJob job = library_job();
  const auto conn = Connection::to(job.graph, set_up_keys);
  conn->open();
  write_keys(*conn, 0);
  conn->checkpoint();
  for (std::int64_t statement = 0; statement < STATEMENTS; ++statement) {
    const bool armed = statement == static_cast<std::int64_t>(job.more.at(1));
    if (armed) {
      test::file_changes::fail_at(job.call, static_cast<test::file_changes::Failure>(job.more.at(0)));
    } else {
      test::file_changes::kill_at(0);
    }
    const std::uintmax_t log_before = fs::exists(log_path_of(job.graph)) ? fs::file_size(log_path_of(job.graph)) : 0;
    try {
      conn->execute(
          "UNWIND range(1, $keys) AS i CREATE (:N {id: 'commit-key-long-' + cast($statement AS STRING) + '-' + "
          "cast(i AS STRING)})",
          {{"keys", KEYS_A_STATEMENT}, {"statement", statement}});
      std::cout << "acknowledged statement " << statement << std::endl;
    } catch (const GraphError& error) {
      std::cout << "failed statement " << statement << ": " << error.what() << std::endl;
    }
    const bool merged = !fs::exists(log_path_of(job.graph)) || fs::file_size(log_path_of(job.graph)) < log_before;
    std::cout << fmt::format("statement {} made {}{}", statement, test::file_changes::made(),
                             merged ? " and merged the log" : "")
              << std::endl;
  }
  test::file_changes::kill_at(0);
}

/// Opens the graph through the store, as a fresh process of the service does, and says what it reads of each
/// statement of `DISABLED_FailsACommitThenWritesOn`: its rows, and how many of three of its keys are found by key.
TEST(StoreChild, DISABLED_ReadsTheStatements) {
  try {
    const auto conn = Connection::to(library_job().graph, set_up_keys);
    conn->open();
    for (std::int64_t statement = 0; statement < STATEMENTS; ++statement) {
      const std::string prefix = fmt::format("commit-key-long-{}-", statement);
      std::int64_t found = 0;
      for (const std::int64_t key : {std::int64_t{1}, KEYS_A_STATEMENT / 2, KEYS_A_STATEMENT}) {
        found += conn->execute("MATCH (n:N {id: $id}) RETURN count(n) AS c", {{"id", prefix + std::to_string(key)}})
                     .count("c");
      }
      std::cout << fmt::format("statement {}: rows {}, found {}", statement,
                               conn->execute("MATCH (n:N) WHERE n.id STARTS WITH $prefix RETURN count(n) AS c",
                                             {{"prefix", prefix}})
                                   .count("c"),
                               found)
                << std::endl;
    }
    std::cout << fmt::format("nodes {}, ids {}", conn->execute("MATCH (n:N) RETURN count(n) AS c").count("c"),
                             conn->execute("MATCH (n:N) RETURN count(DISTINCT n.id) AS c").count("c"))
              << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

/// A write through the store whose commit fails at any one file change of its way to the log, in any way, or whose
/// commit starts a checkpoint that fails there, and the writes after it: every write that was acknowledged reads in a
/// fresh process, found by its key; one answered as failed left nothing; nothing crashes. Both a commit that only
/// writes its log and the one whose log's size starts a checkpoint. Memory that ran out on the way to the log was
/// taken for the statement's own failure: the store went on with a database whose memory held half a commit, and later
/// statements crashed or were lost; a commit whose checkpoint failed was answered as failed though it was kept.
TEST(StoreCommits, AFailureAtEachFileChangeOfACommitCostsNoAcknowledgedWriteAndKeepsNoFailedOne) {
  const child_process::Finished whole =
      run_child("StoreChild.DISABLED_FailsACommitThenWritesOn", paths::home() / "commits_whole.db", 0, {0, STATEMENTS});
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const auto made_by = [&](std::int64_t statement) {
    return std::stoull(text::before(text::after(whole.output, fmt::format("statement {} made ", statement)), "\n"));
  };
  std::int64_t merging = 0;
  while (merging < STATEMENTS && !text::contains(whole.output, fmt::format("statement {} made {} and merged the log",
                                                                           merging, made_by(merging)))) {
    ++merging;
  }
  ASSERT_LT(merging, STATEMENTS - 1) << "no commit started a checkpoint: " << whole.output;
  std::atomic<int> failed_commits = 0;
  for (const std::int64_t armed : {std::int64_t{1}, merging}) {
    const std::uint64_t calls = made_by(armed);
    ASSERT_GT(calls, 2U);
    for (const auto& [failure, name] : FAILURES) {
      on_threads(calls, armed == merging ? test::count(97, 1) : 1, [&](std::uint64_t call) {
        SCOPED_TRACE(fmt::format("{} at call {} of {} of statement {}", name, call, calls, armed));
        const RunFolder run(fmt::format("commit_{}_failed_{}_at_{}", armed, static_cast<int>(failure), call));
        const Path graph = run.graph();
        const child_process::Finished wrote =
            run_child("StoreChild.DISABLED_FailsACommitThenWritesOn", graph, call,
                      {static_cast<std::uint64_t>(failure), static_cast<std::uint64_t>(armed)});
        ASSERT_EQ(wrote.exit_code, 0) << text::last(wrote.output, 2000);
        const child_process::Finished read = run_child("StoreChild.DISABLED_ReadsTheStatements", graph, 0);
        ASSERT_EQ(read.exit_code, 0) << text::last(read.output, 2000);
        std::int64_t acknowledged = 0;
        for (std::int64_t statement = 0; statement < STATEMENTS; ++statement) {
          const bool kept = text::contains(wrote.output, fmt::format("acknowledged statement {}\n", statement));
          if (!kept) {
            EXPECT_EQ(statement, armed);
            EXPECT_TRUE(
                text::contains(wrote.output, fmt::format("failed statement {}: Cannot write to the graph", statement)))
                << text::last(wrote.output, 2000);
            ++failed_commits;
          }
          acknowledged += kept ? 1 : 0;
          EXPECT_TRUE(text::contains(read.output,
                                     kept ? fmt::format("statement {}: rows {}, found 3\n", statement, KEYS_A_STATEMENT)
                                          : fmt::format("statement {}: rows 0, found 0\n", statement)))
              << "statement " << statement << (kept ? " was acknowledged" : " failed") << "\n"
              << text::last(read.output, 3000);
        }
        const std::int64_t nodes = KEYS_A_BATCH + acknowledged * KEYS_A_STATEMENT;
        EXPECT_TRUE(text::contains(read.output, fmt::format("nodes {}, ids {}", nodes, nodes)))
            << text::last(read.output, 500);
      });
    }
  }
  EXPECT_GT(failed_commits, 0);
}

/// Fails the job's file change from now on in the job's way (its first further word, a `Failure`), or only counts the
/// changes where the job names none.
void fail_at_the_jobs_change(const LibraryJob& job) {
  if (job.call == 0) {
    test::file_changes::kill_at(0);
  } else {
    test::file_changes::fail_at(job.call, static_cast<test::file_changes::Failure>(job.more.at(0)));
  }
}

constexpr std::int64_t ROWS_BEFORE_THE_REFUSED_WRITE = 4000;
constexpr std::int64_t REFUSED_ROWS = 3000;

/// Through the store: 40 writes of 100 rows, then a write of 3,000 whose commit fails at the job's file change in the
/// job's way (its further word, a `Failure`; none when the job's change is 0), while another thread counts the rows
/// again and again through the same connection, as a read route does beside a save. Says how the write ended, the
/// most rows that any count read and the file changes that the write made.
TEST(StoreChild, DISABLED_FailsACommitWithAReaderBeside) {
  const LibraryJob job = library_job();
  const auto conn = Connection::to(job.graph, set_up_keys);
  conn->open();
  for (std::int64_t from = 0; from < ROWS_BEFORE_THE_REFUSED_WRITE; from += 100) {
    conn->execute("UNWIND range($from, $from + 99) AS i CREATE (:N {id: 'beside-' + cast(i AS STRING)})",
                  {{"from", from}});
  }
  constexpr auto COUNT = "MATCH (n:N) RETURN count(*) AS c";
  std::atomic<std::int64_t> most = conn->execute(COUNT).count("c");
  std::atomic<bool> done = false;
  std::jthread reader([&] {
    while (!done) {
      try {
        const std::int64_t rows = conn->execute(COUNT).count("c");
        for (std::int64_t seen = most; rows > seen && !most.compare_exchange_weak(seen, rows);) {
        }
      } catch (const GraphError&) {
      }
    }
  });
  fail_at_the_jobs_change(job);
  try {
    conn->execute("UNWIND range($from, $from + $rows - 1) AS i CREATE (:N {id: 'beside-' + cast(i AS STRING)})",
                  {{"from", ROWS_BEFORE_THE_REFUSED_WRITE}, {"rows", REFUSED_ROWS}});
    std::cout << "the write was acknowledged" << std::endl;
  } catch (const GraphError& error) {
    std::cout << "the write failed: " << error.what() << std::endl;
  }
  const std::uint64_t made = test::file_changes::made();
  test::file_changes::kill_at(0);
  done = true;
  reader.join();
  std::cout << fmt::format("made {}\nread at most {}", made, most.load()) << std::endl;
}

/// A write whose commit fails at any one file change of its way to the log, in any way, is never read: not by a
/// statement beside it on the same graph, in the moment between its failure and the database's being dropped. The
/// write's hold on the database was let go as its failure left the statement, and a count beside it read the 3,000
/// refused rows from the database in memory before it was dropped.
TEST(StoreCommits, AReadBesideACommitThatFailsNeverSeesItsRows) {
  const child_process::Finished whole =
      run_child("StoreChild.DISABLED_FailsACommitWithAReaderBeside", paths::home() / "beside_whole.db", 0);
  ASSERT_TRUE(text::contains(whole.output, "the write was acknowledged")) << text::last(whole.output, 2000);
  const std::uint64_t calls = std::stoull(text::before(text::after(whole.output, "made "), "\n"));
  ASSERT_GT(calls, 2U);
  std::atomic<int> failed = 0;
  for (const auto& [failure, name] : FAILURES) {
    on_threads(calls, 1, [&](std::uint64_t call) {
      SCOPED_TRACE(fmt::format("{} at call {} of {}", name, call, calls));
      const RunFolder run(fmt::format("beside_{}_at_{}", static_cast<int>(failure), call));
      const child_process::Finished wrote = run_child("StoreChild.DISABLED_FailsACommitWithAReaderBeside", run.graph(),
                                                      call, {static_cast<std::uint64_t>(failure)});
      ASSERT_EQ(wrote.exit_code, 0) << text::last(wrote.output, 2000);
      const std::string most = text::before(text::after(wrote.output, "read at most "), "\n");
      if (!text::contains(wrote.output, "the write failed: Cannot write to the graph")) return;
      ++failed;
      EXPECT_EQ(most, std::to_string(ROWS_BEFORE_THE_REFUSED_WRITE)) << text::last(wrote.output, 2000);
    });
  }
  EXPECT_GT(failed, 0);
}

/// Through the store: two batches of keys, the first merged into the file and the second left in its log, as a
/// process that stopped leaves them.
TEST(StoreChild, DISABLED_WritesAndStopsWithALog) {
  const auto conn = Connection::to(library_job().graph, set_up_keys);
  conn->open();
  write_keys(*conn, 0);
  std::cout << "acknowledged batch 0" << std::endl;
  conn->checkpoint();
  write_keys(*conn, 1);
  std::cout << "acknowledged batch 1" << std::endl;
  std::raise(SIGKILL);
}

/// Opens the graph through the store with the job's file change of the open failing in the job's way (its further
/// word, a `Failure`), or none when the job's change is 0. Says how the open ended and the changes it made.
TEST(StoreChild, DISABLED_OpensFailingAtAChange) {
  const LibraryJob job = library_job();
  fail_at_the_jobs_change(job);
  try {
    const auto conn = Connection::to(job.graph, set_up_keys);
    conn->open();
    std::cout << "opened" << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// The files of the folder whose names say that a log was set aside as damaged.
std::vector<std::string> damaged_copies(const Path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (text::contains(entry.path().filename().string(), ".damaged-")) names.push_back(entry.path().filename());
  }
  return names;
}

/// An open whose own recovery of a whole log fails at any one of its file changes, in any way, says why, calls the log
/// damaged nowhere and sets no copy of it aside, and the next open reads every acknowledged key. Every such failure
/// was taken for a damaged log: the store said so, kept a copy, and a full disk or a read-only folder was reported as
/// the copy that could not be made.
TEST(StoreCommits, AnOpenThatFailsOnTheWayCallsAWholeLogDamagedNowhere) {
  const Path counted = paths::home() / "open_fails_counted.db";
  const child_process::Finished wrote = run_child("StoreChild.DISABLED_WritesAndStopsWithALog", counted, 0);
  ASSERT_TRUE(text::contains(wrote.output, "acknowledged batch 1")) << text::last(wrote.output, 2000);
  ASSERT_TRUE(fs::exists(log_path_of(counted)));
  const Path start = paths::home() / "open_fails_start.db";
  copy_graph(counted, start);
  const child_process::Finished whole = run_child("StoreChild.DISABLED_OpensFailingAtAChange", counted, 0);
  ASSERT_TRUE(text::contains(whole.output, "opened")) << text::last(whole.output, 2000);
  const std::uint64_t calls = changes_made(whole);
  ASSERT_GT(calls, 0U);
  std::atomic<int> refused = 0;
  for (const auto& [failure, name] : FAILURES) {
    on_threads(calls, test::count(std::max<std::uint64_t>(calls / 40, 1), 1), [&](std::uint64_t call) {
      SCOPED_TRACE(fmt::format("{} at call {} of {}", name, call, calls));
      const RunFolder run(fmt::format("open_fails_{}_at_{}", static_cast<int>(failure), call));
      const Path graph = run.graph();
      copy_graph(start, graph);
      const child_process::Finished opened =
          run_child("StoreChild.DISABLED_OpensFailingAtAChange", graph, call, {static_cast<std::uint64_t>(failure)});
      ASSERT_EQ(opened.exit_code, 0) << text::last(opened.output, 2000);
      EXPECT_FALSE(text::contains(opened.output, "damaged")) << text::last(opened.output, 2000);
      EXPECT_THAT(damaged_copies(graph.parent_path()), testing::IsEmpty());
      if (text::contains(opened.output, "refused: ")) ++refused;
      expect_every_acknowledged_key(wrote, graph);
    });
  }
  EXPECT_GT(refused, 0);
}

void set_up_names(Connection& conn) {
  conn.execute("CREATE NODE TABLE IF NOT EXISTS N(id STRING, name STRING, PRIMARY KEY(id))");
}

constexpr std::int64_t BACKED_UP_ROWS = 300;

/// Through the store: three times 300 rows, a checkpoint and a backup of the file (as the service's backup gives it),
/// then 300 rows more and a checkpoint killed at the job's file change.
TEST(StoreChild, DISABLED_BacksUpThenCheckpointsUpToAKill) {
  const LibraryJob job = library_job();
  const auto conn = Connection::to(job.graph, set_up_names);
  conn->open();
  for (std::int64_t batch = 0; batch <= 3; ++batch) {
    conn->execute(
        "UNWIND range(1, $rows) AS i CREATE (:N {id: 'backed-up-' + cast($batch AS STRING) + '-' + cast(i AS STRING), "
        "name: 'a name longer than twelve bytes ' + cast(i AS STRING)})",
        {{"rows", BACKED_UP_ROWS}, {"batch", batch}});
    if (batch == 3) test::file_changes::kill_at(job.call);
    conn->checkpoint();
    if (batch < 3) fs::copy_file(job.graph, paths::with_suffix(Path(job.graph), fmt::format(".backup{}", batch)));
  }
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// Opens the graph through the store and says how many rows it reads, how many have their id and name, and how many of
/// them are found by their id; or why it was refused.
TEST(StoreChild, DISABLED_ReadsTheNames) {
  try {
    const auto conn = Connection::to(library_job().graph, set_up_names);
    conn->open();
    const KuzuResult rows = conn->execute("MATCH (n:N) RETURN n.id AS id, n.name AS name");
    std::int64_t named = 0;
    std::int64_t found = 0;
    for (const Row& row : rows) {
      if (row.text("id").starts_with("backed-up-") && row.text("name").starts_with("a name longer")) ++named;
      found += conn->execute("MATCH (n:N {id: $id}) RETURN count(n) AS c", {{"id", row.text("id")}}).count("c");
    }
    std::cout << fmt::format("rows {}, named {}, found {}", rows.size(), named, found) << std::endl;
  } catch (const std::exception& error) {
    std::cout << "refused: " << error.what() << std::endl;
  }
}

/// What a child that read the names said: its line of counts, or why it was refused.
std::string what_it_read_by_name(const child_process::Finished& read) {
  return text::before(text::after(read.output, "[ RUN      ] StoreChild.DISABLED_ReadsTheNames\n"), "\n");
}

std::string rows_read(std::int64_t rows) { return fmt::format("rows {0}, named {0}, found {0}", rows); }

/// A backup put back as the README says, over the graph's file only, beside the log and the shadow file that a kill at
/// any file change of a later checkpoint left (the backup one, two and three checkpoints older than that checkpoint):
/// the graph reads a state that was committed, each row with its id and name and found by it, or it is refused with how
/// to put the backup back and all three files kept, after which it reads as the backup. A shadow file went into a file
/// that lacked the pages its checkpoint had written straight into it: 600 rows with empty ids and names, found by none.
TEST(StoreBackups, ABackupPutBackBesideTheFilesOfAKilledCheckpointReadsACommittedStateOrIsRefused) {
  const child_process::Finished whole =
      run_child("StoreChild.DISABLED_BacksUpThenCheckpointsUpToAKill", paths::home() / "backups_whole.db", 0);
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const std::uint64_t calls = changes_made(whole);
  ASSERT_GT(calls, 10U);
  std::atomic<int> refused = 0;
  std::atomic<int> read_over = 0;
  on_threads(calls, test::count(7, 1), [&](std::uint64_t call) {
    const RunFolder run(fmt::format("backups_killed_at_{}", call));
    const Path killed = run.graph("killed");
    const child_process::Finished died = run_child("StoreChild.DISABLED_BacksUpThenCheckpointsUpToAKill", killed, call);
    ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
    for (std::int64_t backup = 0; backup < 3; ++backup) {
      SCOPED_TRACE(fmt::format("killed at {} of {}, backup {} checkpoints older", call, calls, 3 - backup));
      const Path graph = run.graph(fmt::format("put_back_{}", backup));
      copy_graph(killed, graph);
      fs::copy_file(paths::with_suffix(killed, fmt::format(".backup{}", backup)), graph,
                    fs::copy_options::overwrite_existing);
      const auto beside = [&] {
        return std::pair{files::read(log_path_of(graph)), files::read(shadow_path_of(graph))};
      };
      const auto before = beside();
      const child_process::Finished read = run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0);
      ASSERT_EQ(read.exit_code, 0) << text::last(read.output, 2000);
      const std::string said = what_it_read_by_name(read);
      const std::int64_t backed_up = (backup + 1) * BACKED_UP_ROWS;
      if (said.starts_with("refused: ")) {
        ++refused;
        EXPECT_THAT(said, testing::HasSubstr(fmt::format("move {} and {} out of its folder",
                                                         log_path_of(graph).string(), shadow_path_of(graph).string())));
        EXPECT_TRUE(beside() == before) << "the files beside were changed";
        fs::rename(log_path_of(graph), paths::with_suffix(graph, ".wal.aside"));
        if (fs::exists(shadow_path_of(graph)))
          fs::rename(shadow_path_of(graph), paths::with_suffix(graph, ".shadow.aside"));
        const child_process::Finished put_back = run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0);
        EXPECT_EQ(what_it_read_by_name(put_back), rows_read(backed_up)) << text::last(put_back.output, 2000);
      } else {
        ++read_over;
        EXPECT_THAT(said, testing::AnyOf(rows_read(backed_up), rows_read(4 * BACKED_UP_ROWS)))
            << text::last(read.output, 2000);
      }
    }
  });
  EXPECT_GT(refused, 0);
  EXPECT_GT(read_over, 0);
}

/// Opens the graph, which has no log, writes 300 rows more (acknowledged), and then is killed, or with a further word 1
/// checkpoints with the process killed at the job's file change.
TEST(StoreChild, DISABLED_WritesThenIsKilled) {
  const LibraryJob job = library_job();
  const auto conn = Connection::to(job.graph, set_up_names);
  conn->open();
  conn->execute(
      "UNWIND range(1, $rows) AS i CREATE (:N {id: 'backed-up-7-' + cast(i AS STRING), name: 'a name longer than "
      "twelve bytes ' + cast(i AS STRING)})",
      {{"rows", BACKED_UP_ROWS}});
  std::cout << "acknowledged" << std::endl;
  if (job.more.at(0) == 0) std::raise(SIGKILL);
  test::file_changes::kill_at(job.call);
  conn->checkpoint();
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// A backup put back with no log and written on, leaving a log of acknowledged writes (the process killed before a
/// checkpoint, or at any file change of one); then a newer backup put back over the file beside that log. The log
/// holds writes that the newer backup lacks: the graph is refused with how to put the backup back and the files beside
/// it kept, after which it reads as that backup. The log was removed as one that a checkpoint had merged, with every
/// acknowledged write in it. Beside the backup it was written on, the same log is read over it.
TEST(StoreBackups, ALogBesideABackupNewerThanTheFileItWasWrittenOnIsRefusedWithItsFilesKept) {
  const RunFolder run("newer_backup");
  const Path source = run.graph("source");
  ASSERT_EQ(run_child("StoreChild.DISABLED_BacksUpThenCheckpointsUpToAKill", source, 0).exit_code, 0);
  const Path older = paths::with_suffix(source, ".backup0");
  const Path newer = paths::with_suffix(source, ".backup1");
  const Path counted = run.graph("counted");
  fs::copy_file(older, counted);
  const child_process::Finished whole = run_child("StoreChild.DISABLED_WritesThenIsKilled", counted, 0, {1});
  ASSERT_EQ(whole.exit_code, 0) << text::last(whole.output, 2000);
  const std::uint64_t calls = changes_made(whole);
  ASSERT_GT(calls, 10U);
  std::atomic<int> refused = 0;
  // Call 0 is the kill before the checkpoint.
  on_threads(calls + 1, test::count(7, 1), [&](std::uint64_t ordinal) {
    const std::uint64_t call = ordinal - 1;
    SCOPED_TRACE(call == 0 ? "killed before the checkpoint" : fmt::format("killed at {} of {}", call, calls));
    const Path graph = run.graph(fmt::format("written_on_{}", call));
    fs::copy_file(older, graph);
    const child_process::Finished died =
        run_child("StoreChild.DISABLED_WritesThenIsKilled", graph, call, {call == 0 ? 0U : 1U});
    ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
    ASSERT_THAT(died.output, testing::HasSubstr("acknowledged\n"));
    if (call == 0) {
      const Path beside_its_own = run.graph("beside_its_own");
      copy_graph(graph, beside_its_own);
      EXPECT_EQ(what_it_read_by_name(run_child("StoreChild.DISABLED_ReadsTheNames", beside_its_own, 0)),
                rows_read(2 * BACKED_UP_ROWS));
    }
    fs::copy_file(newer, graph, fs::copy_options::overwrite_existing);
    const auto beside = [&] { return std::pair{files::read(log_path_of(graph)), files::read(shadow_path_of(graph))}; };
    const auto before = beside();
    const std::string said = what_it_read_by_name(run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0));
    if (before.first.value_or("").empty()) {
      EXPECT_EQ(said, rows_read(2 * BACKED_UP_ROWS));
      return;
    }
    ++refused;
    EXPECT_THAT(said, testing::AllOf(testing::StartsWith("refused: "),
                                     testing::HasSubstr("the file is not the one that its log and shadow file were"),
                                     testing::HasSubstr(fmt::format("move {} and {} out of its folder",
                                                                    log_path_of(graph).string(),
                                                                    shadow_path_of(graph).string()))));
    ASSERT_TRUE(beside() == before) << "the files beside were changed";
    fs::rename(log_path_of(graph), paths::with_suffix(graph, ".wal.aside"));
    if (fs::exists(shadow_path_of(graph)))
      fs::rename(shadow_path_of(graph), paths::with_suffix(graph, ".shadow.aside"));
    EXPECT_EQ(what_it_read_by_name(run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0)),
              rows_read(2 * BACKED_UP_ROWS));
  });
  EXPECT_GT(refused, 1);
}

/// Writes 300 rows and copies the graph as the service does; then on the copy renames a row, deletes one and adds ten,
/// and on the source adds 300 rows, and is killed with both logs still beside their files.
TEST(StoreChild, DISABLED_CopiesThenWritesOnBoth) {
  const LibraryJob job = library_job();
  const Path copy_path = paths::with_suffix(Path(job.graph), ".copy.db");
  const auto source = Connection::to(job.graph, set_up_names);
  const auto copy = Connection::to(copy_path, set_up_names);
  source->open();
  source->execute(
      "UNWIND range(1, $rows) AS i CREATE (:N {id: 'backed-up-0-' + cast(i AS STRING), name: 'a name longer than "
      "twelve bytes ' + cast(i AS STRING)})",
      {{"rows", BACKED_UP_ROWS}});
  copy_database(job.graph, copy_path);
  copy->execute("MATCH (n:N {id: 'backed-up-0-5'}) SET n.name = 'renamed on the copy'");
  copy->execute("MATCH (n:N {id: 'backed-up-0-7'}) DELETE n");
  copy->execute("UNWIND range(1, 10) AS i CREATE (:N {id: 'copy-' + cast(i AS STRING), name: 'of the copy'})");
  source->execute(
      "UNWIND range(1, $rows) AS i CREATE (:N {id: 'backed-up-1-' + cast(i AS STRING), name: 'a name longer than "
      "twelve bytes ' + cast(i AS STRING)})",
      {{"rows", BACKED_UP_ROWS}});
  std::cout << "acknowledged" << std::endl;
  std::raise(SIGKILL);
}

/// A copy keeps its source's database id. The log of either, put beside the other's file in place of its own, was read
/// into it by row position (the source's row 5 got the copy's name, its row 7 was deleted); it is refused with how to
/// put it aside and both files kept, and without it each reads as it was copied.
TEST(StoreBackups, TheLogOfACopyBesideItsSourceOrOfTheSourceBesideTheCopyIsRefused) {
  const RunFolder run("copies");
  const Path source = run.graph("source");
  const Path copy = paths::with_suffix(source, ".copy.db");
  const child_process::Finished wrote = run_child("StoreChild.DISABLED_CopiesThenWritesOnBoth", source, 0);
  ASSERT_EQ(wrote.exit_code, 128 + SIGKILL) << text::last(wrote.output, 2000);
  ASSERT_THAT(wrote.output, testing::HasSubstr("acknowledged\n"));
  for (const auto& [file, log_of] : {std::pair{source, copy}, std::pair{copy, source}}) {
    SCOPED_TRACE(fmt::format("{} beside the log of {}", file.filename().string(), log_of.filename().string()));
    const Path graph = run.graph(fmt::format("{}_beside", file.stem().string()));
    fs::copy_file(file, graph);
    fs::copy_file(log_path_of(log_of), log_path_of(graph));
    const auto log = files::read(log_path_of(graph));
    const std::string said = what_it_read_by_name(run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0));
    EXPECT_THAT(said, testing::AllOf(testing::StartsWith("refused: "),
                                     testing::AnyOf(testing::HasSubstr("the file is older than its log"),
                                                    testing::HasSubstr("the file is not the one that its log")),
                                     testing::HasSubstr(fmt::format("move {} and", log_path_of(graph).string()))));
    ASSERT_EQ(files::read(log_path_of(graph)), log) << "the log was changed";
    fs::rename(log_path_of(graph), paths::with_suffix(graph, ".wal.aside"));
    EXPECT_EQ(what_it_read_by_name(run_child("StoreChild.DISABLED_ReadsTheNames", graph, 0)),
              rows_read(BACKED_UP_ROWS));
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

/// Graphs of the library's own making that earlier builds left: one whose log was not merged (the 200 rows of
/// `UNWIND range(0, 199)`), one whose last checkpoint a kill stopped after its record was in the log and before the
/// file had what the record stands for (the statements above, 64 rows), and one of a checkpoint that found no log,
/// killed as it synced the log that it had begun for its record, which that build began with the count of checkpoints
/// that it was raising the file to (the case of `killed_checkpoints` that finds no log, killed at the sixth change: a
/// graph that every open of that build refused as older than its log). Each opens with every row, as after its
/// checkpoint: with no log or shadow file left, and with later writes kept by a later open.
TEST(Library, GraphsThatEarlierBuildsLeftOpenWithEveryRow) {
  const Path fixtures = "tests/graph_store/fixtures";
  const std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> graphs{
      {"unmerged_log", "MATCH (n:N {id: 'k7'}) RETURN n.s",
       "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01234567897", 200},
      {"stopped_after_checkpoint_record", "MATCH (n:N {id: 'n2'}) RETURN n.name",
       "a string longer than twelve 5845616343523912254", 64},
      {"log_begun_one_past_its_file", "MATCH (n:N {id: 'n2'}) RETURN n.name",
       "a string longer than twelve 5845616343523912254", 1},
  };
  for (const auto& [name, read, text, rows] : graphs) {
    SCOPED_TRACE(name);
    const Path path = paths::home() / (name + ".db");
    for (const std::string suffix : {".db", ".db.wal", ".db.shadow"}) {
      if (fs::exists(fixtures / (name + suffix)))
        fs::copy_file(fixtures / (name + suffix), paths::home() / (name + suffix));
    }
    lbug::main::SystemConfig config = config_of_the_store();
    config.throwOnWalReplayFailure = true;
    const auto count = [](lbug::main::Connection& connection) {
      return connection.query("MATCH (n:N) RETURN count(n)")->getNext()->getValue(0)->getValue<std::int64_t>();
    };
    {
      lbug::main::Database database(path.string(), config);
      lbug::main::Connection connection(&database);
      EXPECT_EQ(count(connection), rows);
      EXPECT_EQ(connection.query(read)->getNext()->getValue(0)->getValue<std::string>(), text);
      EXPECT_FALSE(fs::exists(paths::with_suffix(path, ".shadow")));
      ASSERT_EQ(outcome(connection, "CREATE (:N {id: 'written after'})"), "ok");
    }
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    EXPECT_EQ(count(connection), rows + 1);
    EXPECT_EQ(outcome(connection, "CHECKPOINT"), "ok");
  }
}

}  // namespace
}  // namespace orrivane
