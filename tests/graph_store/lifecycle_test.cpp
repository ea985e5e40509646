/*
 * Drives the graph store against real database files: creating and migrating them, sharing them
 * between threads, closing them to make room, deleting them, and opening them again after damage.
 * Writes mostly go through a KuzuDriver's connection, and the outcome is read back with leaf_ids,
 * while open_graph_files and is_open look at the process's own descriptors to tell what is really
 * open. The crash tests copy a live file and its log with crash_image, alter one of the pair and
 * open the copy, so the source graph stays untouched. Because descriptors are read from /proc and
 * locks and limits are set by system calls, the tests need Linux.
 */
#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "engine/organisation/group_admin.h"
#include "graph_store/database.h"
#include "graph_store/schema.h"
#include "graph_store/upsert.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

// The query sorts by id, so callers can compare the list in order with ElementsAre, whatever order
// the rows were written in.
std::vector<std::string> leaf_ids(const KuzuDriver& driver) {
  return driver.conn().execute("MATCH (p:Project) RETURN p.id AS id ORDER BY id").texts("id");
}

/// The files of a live database as a crash would leave them, under another name.
Path crash_image(const KuzuDriver& driver) {
  // The name is fixed and copy_file refuses an existing target, so a second image in the same home
  // needs the first one deleted before it. The log must exist too: a write has to follow the last
  // checkpoint, or the second copy throws.
  const Path image = paths::home() / "image.db";
  fs::copy_file(driver.db_path(), image);
  fs::copy_file(log_path_of(driver.db_path()), log_path_of(image));
  return image;
}

std::size_t open_graph_files() {
  std::size_t count = 0;
  // Descriptors can vanish between the listing and the reading of the link, above all when other
  // threads open and close graphs. The error code turns that into an empty path, whose extension
  // is not ".db", so it counts as 0 instead of throwing. Logs have another extension and are not
  // counted.
  for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    count += fs::read_symlink(descriptor, ignored).extension() == ".db" ? 1 : 0;
  }
  return count;
}

bool is_open(const Path& file) {
  // The link in /proc holds the full path of the open file, so the argument must be absolute and
  // free of symbolic links to match.
  return std::ranges::any_of(fs::directory_iterator("/proc/self/fd"), [&](const fs::directory_entry& descriptor) {
    std::error_code ignored;
    return fs::read_symlink(descriptor, ignored) == file;
  });
}

TEST(Schema, ANewFileHasEveryTableAndDefaultsOnlyWhereAMigrationGivesThem) {
  const test::Graph graph;
  // The number pins the whole schema: a table added or dropped has to change it here as well.
  EXPECT_EQ(graph.conn().execute("CALL show_tables() RETURN *").size(), 40);
  graph.node("MetabolicPulse", "m");
  // The node was made from its id alone, so what is read back is the schema's own default: null
  // for pillar_strain, and false for owned.
  EXPECT_EQ(graph.property("MetabolicPulse", "m", "pillar_strain"), nullptr);
  EXPECT_EQ(graph.property("MetabolicPulse", "m", "owned"), false);
  graph.node("Threat", "t");
  graph.edge("t", "HINDERS", "BOUGH_CARE");
  EXPECT_EQ(graph.count("(:Threat)-[:HINDERS]->(:BasalEnd)"), 1);
  EXPECT_EQ(fs::status(graph.driver().db_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(graph.driver().db_path().parent_path()).permissions(), fs::perms::owner_all)
      << "the names of the graphs are private too";
}

TEST(Schema, AnOldFileIsMigratedOnceWithItsRows) {
  const Path path = paths::home() / "old.db";
  {
    // Opened as a bare Database, so that the file holds just these three tables and one row when a
    // driver first meets it. The scope closes it before the driver opens the same path.
    Database old(path);
    for (const char* statement :
         {"CREATE NODE TABLE Project(id STRING PRIMARY KEY, name STRING)",
          "CREATE NODE TABLE BasalEnd(id STRING PRIMARY KEY)",
          "CREATE REL TABLE GROUP FURTHERS(FROM Project TO BasalEnd, weight DOUBLE)", "CREATE (:Project {id: 'p'})"}) {
      old.execute(statement, {});
    }
  }
  // The first round migrates and the second finds the work done. Both need the new column's
  // default on the old row, and a FURTHERS edge to PersonalEnd, a pair that the old relationship
  // group did not allow.
  for (int opening = 0; opening < 2; ++opening) {
    const KuzuDriver driver(path);
    EXPECT_THAT(driver.conn().execute("MATCH (p:Project) RETURN p.attestation_status AS s").texts("s"),
                ElementsAre("confirmed"));
    upsert_node(driver.conn(), "PersonalEnd", "b", {{"tasks_json", "[]"}});
    EXPECT_TRUE(upsert_rel(driver.conn(), "Project", "p", "FURTHERS", "PersonalEnd", "b"));
  }
  // The whole output is compared, so one line after two openings means that the second had nothing
  // to report.
  EXPECT_EQ(test::printed(), "[LADYBUG]: Schema ready — " + path.string() + "\n");
}

TEST(Schema, AFileThatHasItAllIsOpenedInAProcessWithoutAWrite) {
  Path path;
  {
    const test::Graph graph("whole");
    graph.leaf("garden", "Garden", "BOUGH_CARE");
    path = graph.driver().db_path();
    graph.driver().close();
  }
  forget_schema(path);  // as in a process that meets the file for the first time
  const KuzuDriver driver(path);
  EXPECT_THAT(driver.conn().execute("MATCH (p:Project) RETURN p.name AS name").texts("name"), ElementsAre("Garden"));
  EXPECT_THAT(test::printed(), HasSubstr("[LADYBUG]: Schema ready — " + path.string()));
  // Checked while the driver is still open, because a write just made would be lying in the log at
  // this point.
  EXPECT_FALSE(fs::exists(log_path_of(path))) << "no statement of the schema was sent";
}

TEST(Schema, AFileOfAnotherProgramIsRefusedAndLeftAsItIs) {
  const Path path = paths::data_folder() / "individual.db";
  {
    Database other(path);
    other.execute("CREATE NODE TABLE Person(name STRING PRIMARY KEY)", {});
    other.execute("CREATE (:Person {name: 'x'})", {});
  }
  EXPECT_THAT([&] { KuzuDriver driver(path); }, ThrowsMessage<StorageError>(HasSubstr("made by another program")));
  // One table is still all there is: the refusal came before any table of the store's schema was
  // added.
  EXPECT_EQ(Database(path).execute("CALL show_tables() RETURN *", {}).size(), 1);
}

/// What a person writes lies in the log before it is merged into the file, and in the shadow file as a checkpoint
/// merges it: each of a graph's files is its owner's alone, whatever the folder lets others do.
TEST(Drivers, EveryFileOfAGraphIsItsOwnersAlone) {
  const Path folder = paths::home() / "open_to_all";
  fs::create_directories(folder);
  // With the folder open to everyone, the privacy checked below can come from nothing but the
  // modes of the files themselves.
  fs::permissions(folder, fs::perms::all);
  const Path path = folder / "private.db";
  const auto mode = [](const Path& file) { return fs::status(file).permissions() & fs::perms::mask; };
  const fs::perms owner_alone = fs::perms::owner_read | fs::perms::owner_write;
  {
    const KuzuDriver driver(path);
    upsert_node(driver.conn(), "Project", "kept_close", {{"name", "what nobody else may read"}});
    // Asserted first, since the status of a missing file gives no permissions rather than an
    // error, and the mode check would then fail with a misleading value.
    ASSERT_TRUE(fs::exists(log_path_of(path)));
    EXPECT_EQ(mode(path), owner_alone);
    EXPECT_EQ(mode(log_path_of(path)), owner_alone) << "the log";
    driver.conn().checkpoint();
    EXPECT_EQ(mode(page_digests_path_of(path)), owner_alone) << "the digests of its pages";
  }
}

TEST(Drivers, EverySpellingSharesOneConnection) {
  DriverCache cache;
  const auto first = get_driver("~/graphs/a.db", &cache);
  fs::create_directory_symlink(paths::home() / "graphs", paths::home() / "link");
  EXPECT_EQ(get_driver(paths::home() / "graphs/a.db", &cache), first);
  // No cache is passed here, so this compares connections and not drivers: the connection belongs
  // to the file, and a path through a symbolic link still leads to the same one.
  EXPECT_EQ(&get_driver("~/link/../link/a.db")->conn(), &first->conn());
  // Closing lets go of the file but does not end the driver, which must be able to open it again
  // on its next use.
  first->close();
  first->verify_connectivity();
}

TEST(Drivers, AWipedGraphComesBackEmptyWithItsSchemaAndOnlyOnRequest) {
  const test::Graph graph;
  const Path path = graph.driver().db_path();
  graph.node("Project", "p");

  EXPECT_TRUE(delete_database(path));
  // A driver that was already there must not bring the file back by itself; it takes the explicit
  // get_driver below to make it anew.
  EXPECT_THAT([&] { graph.driver().verify_connectivity(); }, ThrowsMessage<GraphError>(HasSubstr("no longer exists")));
  EXPECT_TRUE(fs::is_empty(path.parent_path()));
  EXPECT_THAT(leaf_ids(*get_driver(path)), ElementsAre());

  // Passes through the older driver, because the file exists again. It also leaves a log behind
  // for the next step.
  graph.node("Project", "p");
  fs::remove(path);  // Behind the store's back, with the log left over.
  EXPECT_THAT(leaf_ids(*get_driver(path)), ElementsAre());
  EXPECT_THAT(test::printed(), HasSubstr("A log without its database was moved to"));
}

TEST(Drivers, ADeletedGroupIsNotRecreated) {
  bind_deleted_group_check(group_was_deleted);
  // The record's name and the file's stem are the link between group and graph: "club" here stands
  // for club.db below.
  test::keep_group_record("club", {{"status", "deleted"}});
  EXPECT_THAT([] { get_driver("~/club.db"); },
              ThrowsMessage<GraphError>("Group 'club' was deleted — refusing to silently recreate its database."));
  EXPECT_FALSE(fs::exists(paths::home() / "club.db"));
}

TEST(Drivers, AGraphOpenedWhileItsGroupIsBeingDeletedIsNotRecreated) {
  bind_deleted_group_check(group_was_deleted);
  const Path path = get_driver("~/club.db")->db_path();
  std::promise<void> deleting;
  // Declared outside the callback on purpose. The destructor of a future from std::async waits for
  // its task, and this task waits for the callback to end, so a future local to the callback would
  // deadlock.
  std::future<std::shared_ptr<KuzuDriver>> opening;
  // The opening starts while the group is still alive and has to wait for the file. By the time it
  // gets its turn, the file has been renamed and the record says deleted, so a check made before
  // the wait would have missed it and a new club.db would appear.
  Connection::to(path)->while_closed([&] {
    opening = std::async(std::launch::async, [&] {
      deleting.get_future().wait();
      return get_driver(path);
    });
    deleting.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the opening now waits on the file
    fs::rename(path, paths::home() / "archived.db");
    test::keep_group_record("club", {{"status", "deleted"}});
  });
  EXPECT_THROW(opening.get(), GraphError);
  EXPECT_FALSE(fs::exists(path));
}

TEST(Drivers, TheCountOfChangesMovesWithWhatMayChangeTheGraphAndOutlivesItsConnection) {
  std::uint64_t last = 0;
  {
    const KuzuDriver driver("~/counted.db");
    Connection& conn = driver.conn();
    upsert_node(conn, "Project", "p", {});
    // Asks whether the count differs, not by how much, so a step may move it by more than one.
    const auto moved = [&](const std::function<void()>& step) {
      const std::uint64_t before = conn.changes();
      step();
      return conn.changes() != before;
    };
    EXPECT_FALSE(moved([&] { conn.execute("MATCH (p:Project) RETURN count(p) AS n"); }));
    // A checkpoint moves writes from the log into the file without changing what the graph holds,
    // so readers that watch the count have nothing to read again.
    EXPECT_FALSE(moved([&] { conn.checkpoint(); }));
    EXPECT_TRUE(moved([&] { upsert_node(conn, "Project", "q", {}); }));
    EXPECT_TRUE(moved([&] { conn.execute("MATCH (p:Project {id: 'q'}) SET p.name = 'Q'"); }));
    EXPECT_TRUE(moved([&] { conn.transaction([&] { upsert_node(conn, "Project", "r", {}); }); }));
    // Counts even with an empty callback: while the file is closed, it can be replaced without the
    // connection seeing it.
    EXPECT_TRUE(moved([&] { conn.while_closed([] {}); }));
    last = conn.changes();
  }
  // A connection of its own, the last one having gone with its driver: its count goes on, and never comes back to
  // where a reader of the last one saw it.
  const KuzuDriver again("~/counted.db");
  EXPECT_GE(again.conn().changes(), last);
  const std::uint64_t opened = again.conn().changes();
  upsert_node(again.conn(), "Project", "s", {});
  EXPECT_GT(again.conn().changes(), opened);
}

TEST(Drivers, OnlyTheMostThatMayBeOpenStayOpenAndNeverOneInUse) {
  const KuzuDriver busy("~/busy.db");
  std::vector<KuzuDriver> drivers;
  // The open transaction keeps busy in use while MAX_OPEN_DATABASES + 2 others are opened. That
  // makes three graphs more than may be open, and busy, the oldest, would otherwise be an early
  // one to go.
  busy.conn().transaction([&] {
    upsert_node(busy.conn(), "Project", "pending", {});
    for (std::size_t index = 0; index < MAX_OPEN_DATABASES + 2; ++index) {
      upsert_node(drivers.emplace_back(fmt::format("~/{}.db", index)).conn(), "Project", std::to_string(index), {});
    }
  });
  EXPECT_EQ(open_graph_files(), MAX_OPEN_DATABASES);
  EXPECT_THAT(leaf_ids(busy), ElementsAre("pending"));
  // The first graph written is read back with its row, so being closed to make room costs a graph
  // nothing but a reopening.
  EXPECT_THAT(leaf_ids(drivers[0]), ElementsAre("0"));
}

TEST(Drivers, AGraphKeptOpenIsNotClosedToMakeRoomThoughItIsTheLeastRecentlyUsed) {
  const KuzuDriver kept("~/kept.db");
  upsert_node(kept.conn(), "Project", "first", {});
  std::vector<KuzuDriver> drivers;
  {
    // The hold replaces the transaction of the test above: nothing is running on kept, and its
    // last use is older than that of every other graph, yet it must stay open until held goes out
    // of scope.
    const Connection::KeptOpen held(kept.conn());
    for (std::size_t index = 0; index < MAX_OPEN_DATABASES + 2; ++index) {
      upsert_node(drivers.emplace_back(fmt::format("~/{}.db", index)).conn(), "Project", std::to_string(index), {});
    }
    EXPECT_TRUE(is_open(kept.db_path()));
    EXPECT_EQ(open_graph_files(), MAX_OPEN_DATABASES);
  }
  // One more graph needs a place now that the hold is gone, and kept has gone unused the longest.
  upsert_node(drivers.emplace_back("~/last.db").conn(), "Project", "last", {});
  EXPECT_FALSE(is_open(kept.db_path()));  // Let go, it is the first out again.
  EXPECT_THAT(leaf_ids(kept), ElementsAre("first"));
}

TEST(Drivers, NoMoreThanMayBeOpenAreOpenWhileMoreThreadsUseTheirOwnAtOnce) {
  std::vector<std::unique_ptr<KuzuDriver>> drivers;
  for (std::size_t index = 0; index < MAX_OPEN_DATABASES + 8; ++index)
    drivers.push_back(std::make_unique<KuzuDriver>(fmt::format("~/{}.db", index)));
  std::atomic<bool> running = true;
  std::size_t most_open = 0;
  // The watcher samples in a loop, so it can miss a short peak but cannot report one that was not
  // there. most_open needs no lock, because it is read after the join.
  std::thread watcher([&] {
    while (running) most_open = std::max(most_open, open_graph_files());
  });
  {
    // The scope joins the users at its end, so the watcher is stopped only after the last write.
    std::vector<std::jthread> users;
    for (const auto& driver : drivers) {
      users.emplace_back([&driver] {
        for (int round = 0; round < 10; ++round) upsert_node(driver->conn(), "Project", std::to_string(round), {});
      });
    }
  }
  running = false;
  watcher.join();
  EXPECT_LE(most_open, MAX_OPEN_DATABASES);
  // Ten different ids per graph must all be there, which shows that no write was lost as graphs
  // were closed and opened between rounds.
  for (const auto& driver : drivers) EXPECT_THAT(leaf_ids(*driver), testing::SizeIs(10));
}

TEST(Drivers, ReadsGoOnBesideAHolderOfTheLockWhileWritesAndReadsOfAnUnfinishedTransactionWait) {
  const KuzuDriver driver("~/shared.db");
  upsert_node(driver.conn(), "Project", "a", {});
  EXPECT_THAT(leaf_ids(driver), ElementsAre("a"));  // A query goes beside once the graph's own connection knows it.
  const auto finished = [](const std::future<std::vector<std::string>>& work, auto patience) {
    return work.wait_for(patience) == std::future_status::ready;
  };
  // Locals are destroyed in reverse order, so held goes first and the futures after it. Declared
  // the other way round, a failed ASSERT would leave a future waiting for a task that waits for
  // the lock.
  std::future<std::vector<std::string>> read;
  std::future<std::vector<std::string>> write;
  std::future<std::vector<std::string>> merge;  // which the library counts as a read
  auto held = driver.conn().lock();             // Let go before the work is waited for, however the test ends.
  read = std::async(std::launch::async, [&] { return leaf_ids(driver); });
  write = std::async(std::launch::async, [&] {
    upsert_node(driver.conn(), "Project", "b", {});
    return leaf_ids(driver);
  });
  merge = std::async(std::launch::async, [&] {
    driver.conn().execute("CHECKPOINT");
    return leaf_ids(driver);
  });
  ASSERT_TRUE(finished(read, std::chrono::seconds(60)));
  EXPECT_THAT(read.get(), ElementsAre("a"));
  // The patience bounds how long a wrongly admitted write has to show itself. The merge was
  // started at about the same time, so it is polled below without any further wait.
  EXPECT_FALSE(finished(write, std::chrono::milliseconds(300)));
  EXPECT_FALSE(finished(merge, std::chrono::milliseconds(0)));
  held.unlock();
  EXPECT_THAT(write.get(), ElementsAre("a", "b"));
  // The merge and the write race for the lock once it is let go, so "b" may or may not be there
  // yet; "a" is there either way.
  EXPECT_THAT(merge.get(), testing::Contains("a"));

  std::future<std::vector<std::string>> read_during;
  driver.conn().transaction([&] {
    upsert_node(driver.conn(), "Project", "c", {});
    // Read from another thread, since the transaction belongs to this one. It has to wait for the
    // end and then see "c", never a state in between.
    read_during = std::async(std::launch::async, [&] { return leaf_ids(driver); });
    EXPECT_FALSE(finished(read_during, std::chrono::milliseconds(300)));
  });
  EXPECT_THAT(read_during.get(), ElementsAre("a", "b", "c"));

  // Many at once, one of them writing: every read sees whole writes, in their order.
  std::atomic<bool> writing = true;
  std::vector<std::jthread> readers;
  for (int reader = 0; reader < 12; ++reader) {
    readers.emplace_back([&] {
      std::size_t seen = 0;
      while (writing) {
        const std::size_t now = leaf_ids(driver).size();
        // The writer only adds rows, so a count lower than one this reader has already seen would
        // mean that a read went back behind a finished write.
        EXPECT_GE(now, seen);
        seen = now;
      }
    });
  }
  for (int round = 0; round < 30; ++round) upsert_node(driver.conn(), "Project", fmt::format("r{:02}", round), {});
  writing = false;
  readers.clear();
  // The 3 ids from before, "a", "b" and "c", and the 30 from "r00" to "r29".
  EXPECT_THAT(leaf_ids(driver), testing::SizeIs(33));
}

TEST(Drivers, ReadsInTurnHandEachUseItsOwnRowsInOrderAndKeepWritesOutUntilTheLastHasRun) {
  const KuzuDriver driver("~/turns.db");
  for (const char* id : {"a", "b", "c"}) upsert_node(driver.conn(), "Project", id, {});
  std::vector<std::string> order, ids;
  std::int64_t count = 0;
  // Starts as true, so the test also fails if the second use never runs to set it.
  bool written_meanwhile = true;
  std::future<void> write;
  {
    Connection::ReadsInTurn reads(driver.conn());
    reads.read("MATCH (p:Project) RETURN p.id AS id ORDER BY id", [&](KuzuResult rows) {
      order.emplace_back("ids");
      ids = rows.texts("id");
    });
    // Started between the two reads, when the lock is already held for them. The pause in the
    // second use gives the write 200 ms to slip through if the lock had been let go after the
    // first.
    write = std::async(std::launch::async, [&] { upsert_node(driver.conn(), "Project", "d", {}); });
    reads.read("MATCH (p:Project) RETURN count(*) AS n", [&](KuzuResult rows) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      order.emplace_back("count");
      count = rows.count("n");
      written_meanwhile = write.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    reads.wait();
  }
  write.get();
  EXPECT_THAT(order, ElementsAre("ids", "count"));
  EXPECT_THAT(ids, ElementsAre("a", "b", "c"));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(written_meanwhile);
  EXPECT_THAT(leaf_ids(driver), ElementsAre("a", "b", "c", "d"));
}

TEST(Drivers, ReadsInTurnRefuseAWriteUnsentAndLetGoOfTheLockAfterAFailure) {
  const KuzuDriver driver("~/turns.db");
  upsert_node(driver.conn(), "Project", "a", {});
  const std::uint64_t changes = driver.conn().changes();
  bool first_used = false, used_after_failure = false;
  {
    Connection::ReadsInTurn reads(driver.conn());
    reads.read("MATCH (p:Project) RETURN p.id AS id", [&](const KuzuResult&) { first_used = true; });
    // The two refusals differ: a write is the caller's mistake and gives a logic_error, while a
    // table that does not exist gives the store's own GraphError. Both come from read itself, and
    // the use queued before them still runs.
    EXPECT_THROW(reads.read("CREATE (:Project {id: 'x'})", [](const KuzuResult&) {}), std::logic_error);
    EXPECT_THROW(reads.read("MATCH (p:Nowhere) RETURN p.id", [](const KuzuResult&) {}), GraphError);
    reads.wait();
  }
  EXPECT_TRUE(first_used);
  EXPECT_EQ(driver.conn().changes(), changes);
  EXPECT_THAT(leaf_ids(driver), ElementsAre("a"));

  // A use that throws drops the uses after it, and the lock is let go all the same.
  {
    Connection::ReadsInTurn reads(driver.conn());
    reads.read("MATCH (p:Project) RETURN p.id AS id",
               [](const KuzuResult&) { throw std::runtime_error("built badly"); });
    reads.read("MATCH (p:Project) RETURN p.id AS id", [&](const KuzuResult&) { used_after_failure = true; });
    // The exception is thrown inside a use but reaches the caller through wait, so a caller that
    // skips wait would not hear of it here.
    EXPECT_THAT([&] { reads.wait(); }, ThrowsMessage<std::runtime_error>("built badly"));
  }
  EXPECT_FALSE(used_after_failure);
  // Written from another thread, so that a lock left behind is noticed even if the thread that
  // took it could pass it.
  auto other = std::async(std::launch::async, [&] { upsert_node(driver.conn(), "Project", "b", {}); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  other.get();
  EXPECT_THAT(leaf_ids(driver), ElementsAre("a", "b"));
}

TEST(Drivers, AFileClosedBetweenReadsInTurnWaitsForTheAnswersNotYetMadeIntoRows) {
  const KuzuDriver driver("~/turns.db");
  for (int index = 0; index < 300; ++index) upsert_node(driver.conn(), "Project", fmt::format("p{:03}", index), {});
  std::vector<std::string> ids;
  {
    Connection::ReadsInTurn reads(driver.conn());
    reads.read("MATCH (p:Project) RETURN count(*) AS n",
               [](const KuzuResult&) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    // Its rows are made only after the slow use before it, and the file is closed meanwhile.
    reads.read("MATCH (p:Project) RETURN p.id AS id ORDER BY id", [&](KuzuResult rows) { ids = rows.texts("id"); });
    driver.conn().while_closed([] {});
    reads.wait();
  }
  // Asserted, because front and back on an empty vector are undefined. The ids are padded to three
  // digits, so their text order is also their order by number.
  ASSERT_EQ(ids.size(), 300);
  EXPECT_EQ(ids.front(), "p000");
  EXPECT_EQ(ids.back(), "p299");
}

TEST(Damage, AFileThatIsNoDatabaseIsLeftAsItIs) {
  const Path path = paths::home() / "notes.db";
  // One content of 5 bytes and one of 18,000, so that both a file too short to hold much and one
  // of several pages are refused unchanged.
  for (const std::string& content : {std::string("notes"), text::repeat("my notes ", 2000)}) {
    files::replace(path, content);
    EXPECT_THAT([&] { KuzuDriver{path}; },
                ThrowsMessage<GraphError>(HasSubstr("Cannot open the graph " + path.string())));
    EXPECT_EQ(files::read(path), content);
  }
}

TEST(Damage, AFileHeldByAnotherProcessIsNeitherOpenedNorDeleted) {
  // The driver is a temporary that is gone at the end of the statement, so what stays is an
  // existing file with no driver of this test on it.
  const Path path = KuzuDriver("~/held.db").db_path();
  // Locks taken with fcntl belong to a process and do not conflict within it, so the holder has to
  // be another one. A length of zero locks to the end of the file, and stopping itself keeps the
  // child alive with the lock held.
  const pid_t holder = fork();
  if (holder == 0) {
    struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    fcntl(open(path.c_str(), O_RDWR), F_SETLK, &lock);
    raise(SIGSTOP);
  }
  // WUNTRACED makes the wait return when the child stops, which it does after asking for the lock,
  // so no sleep is needed.
  waitpid(holder, nullptr, WUNTRACED);
  EXPECT_THAT([&] { KuzuDriver{path}; }, ThrowsMessage<GraphError>(HasSubstr("is open in another program")));
  EXPECT_THROW(delete_database(path), GraphError);
  // Even a stopped process is ended by SIGKILL, and the system drops its lock with it. After that
  // the graph must open as before.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  KuzuDriver(path).verify_connectivity();
}

TEST(Damage, ATornLogLosesOnlyTheTornWriteAndIsKept) {
  const test::Graph graph;
  graph.node("Project", "whole");
  graph.node("Project", "torn");
  const Path image = crash_image(graph.driver());
  // Five bytes off the end fall into the last write, the one of "torn"; the record of "whole"
  // before it stays complete.
  fs::resize_file(log_path_of(image), fs::file_size(log_path_of(image)) - 5);

  EXPECT_THAT(leaf_ids(KuzuDriver(image)), ElementsAre("whole"));
  // The path is cut out of the printed message, between "is kept at " and the end of the line, so
  // the message must name a file that really exists.
  EXPECT_TRUE(fs::exists(text::before(text::after(test::printed(), "is kept at "), "\n")));
}

/// A log beside a file that it was not written for holds writes that the file lacks: the open fails and keeps it as
/// it is, whether it is another graph's or the file was put back from a copy made before a later checkpoint.
TEST(Damage, ALogBesideAFileThatItWasNotWrittenForIsRefusedAndKept) {
  const test::Graph graph;
  graph.node("Project", "merged");
  graph.driver().checkpoint();
  const Path older = paths::home() / "older.db";
  // Taken between two checkpoints: this copy has "merged" but not "merged later", while the log
  // copied below was begun after the second checkpoint.
  fs::copy_file(graph.driver().db_path(), older);
  graph.node("Project", "merged later");
  graph.driver().checkpoint();
  graph.node("Project", "logged");
  const test::Graph other("other");
  other.node("Project", "other");

  for (const auto& [file, why] :
       {std::pair{older, "an older copy of the file"}, {other.driver().db_path(), "another graph"}}) {
    SCOPED_TRACE(why);
    const Path image = crash_image(graph.driver());
    fs::copy_file(file, image, fs::copy_options::overwrite_existing);
    const std::optional<std::string> log = files::read(log_path_of(image));
    EXPECT_THAT([&] { KuzuDriver{image}; }, ThrowsMessage<GraphError>(HasSubstr("Cannot open the graph")));
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the raw bytes of two
    // logs.
    EXPECT_TRUE(files::read(log_path_of(image)) == log) << "the log was changed or removed";
    // Clears the name for the next round, where crash_image copies to the same path again.
    delete_database(image);
  }
}

/// A backup put back over its graph, with the log of later writes beside it, is refused with what to do, and done,
/// the graph reads as the backup holds it.
TEST(Damage, ABackupPutBackBesideALaterLogIsRefusedWithHowToPutItBack) {
  const test::Graph graph;
  graph.node("Project", "backed up");
  graph.driver().checkpoint();
  const std::string backup = files::read(graph.driver().db_path()).value();
  graph.node("Project", "merged later");
  graph.driver().checkpoint();
  graph.node("Project", "logged");
  const Path image = crash_image(graph.driver());
  files::replace(image, backup);
  EXPECT_THAT([&] { KuzuDriver{image}; },
              ThrowsMessage<GraphError>(
                  AllOf(HasSubstr("the file is older than its log"),
                        HasSubstr(fmt::format("close the service and the terminal, move {} and "
                                              "{} out of its folder and open the graph again",
                                              log_path_of(image).string(), shadow_path_of(image).string())))));
  fs::rename(log_path_of(image), paths::home() / "aside.wal");
  // With the log out of the way, the file is read alone: "merged later" and "logged" are both
  // gone, as the backup never held them.
  EXPECT_THAT(leaf_ids(KuzuDriver(image)), ElementsAre("backed up"));
}

TEST(Damage, AWriteLongerThanAPageOfTheLogIsReplayedWithThoseAfterIt) {
  const test::Graph graph;
  // 5,000 characters do not fit into one page of 4,096 bytes, so the record runs across a page's
  // end, and "later" shows that the replay finds its place again after it.
  const std::string history(5'000, 'h');
  graph.node("Project", "long", {{"desc_text", history}});
  graph.node("Project", "later");
  const KuzuDriver replayed(crash_image(graph.driver()));
  EXPECT_THAT(leaf_ids(replayed), ElementsAre("later", "long"));
  EXPECT_EQ(replayed.conn().execute("MATCH (p:Project {id: 'long'}) RETURN p.desc_text AS d").single()->text("d"),
            history);
  EXPECT_THAT(test::printed(), Not(HasSubstr("is damaged")));
}

/// The graph that a parent process names by `--graph=`.
Path graph_given() {
  // Arguments in this file end in a zero byte, so getline splits on it. "--graph=" has 8
  // characters: "--graph=/tmp/a.db" gives "/tmp/a.db", and without such an argument the path is
  // empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (argument.starts_with("--graph=")) return argument.substr(8);
  }
  return {};
}

/// Opens the graph as the service does, in its own process, and says how many Leaves it holds.
TEST(DamageChild, DISABLED_CountsTheLeaves) {
  std::cout << "leaves " << leaf_ids(KuzuDriver(graph_given())).size() << std::endl;
}

/// A log cut off by a kill in mid-write, at every length around each of its pages' ends (a few bytes past one crashed
/// the library, and with it the service that opened the graph): the graph opens without the write that was cut, in a
/// process of its own that never dies by a signal.
TEST(Damage, ALogCutAtAnyLengthAroundItsPagesEndsLosesOnlyTheWriteThatWasCut) {
  const test::Graph graph;
  graph.node("Project", "before");
  graph.driver().checkpoint();
  // One statement makes all 80 nodes, so it is a single write: wherever the log is cut, none of
  // them may remain, and the child has to count just "before".
  graph.conn().execute(
      "UNWIND range(0, 79) AS i CREATE (:Project {id: 'k' + cast(i AS STRING), name: "
      "'abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789' + cast(i AS STRING)})");
  const Path image = crash_image(graph.driver());
  const std::string log = files::read(log_path_of(image)).value();
  constexpr std::size_t PAGE = 4096;
  ASSERT_GT(log.size(), 4 * PAGE);
  // Every length from just before a page's end to a few bytes past it in a long run, some of them in a short one.
  std::vector<std::size_t> lengths;
  for (std::size_t end = PAGE; end < log.size(); end += PAGE) {
    // For the first page's end, 4096, a long run takes 4094 to 4105, and a short one 4095, 4097,
    // 4098 and 4101.
    for (std::size_t length = end - 2; length <= end + 9 && length < log.size(); ++length) {
      if (test::long_run() || length == end - 1 || length == end + 1 || length == end + 2 || length == end + 5) {
        lengths.push_back(length);
      }
    }
  }
  std::vector<std::jthread> workers;
  for (std::size_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      // Each worker takes every third length from its own start, worker 1 for instance 1, 4, 7, so
      // no length is tried twice, and the length in the file name keeps their copies apart.
      for (std::size_t index = worker; index < lengths.size(); index += 3) {
        SCOPED_TRACE(fmt::format("the log cut to {} of {} bytes", lengths[index], log.size()));
        const Path cut = paths::home() / fmt::format("cut_{}.db", lengths[index]);
        fs::copy_file(image, cut);
        files::replace(log_path_of(cut), log.substr(0, lengths[index]));
        const child_process::Finished opened =
            child_process::run(paths::program_folder() / "graph_store_tests",
                               {"--gtest_also_run_disabled_tests",
                                "--gtest_filter=DamageChild.DISABLED_CountsTheLeaves", "--graph=" + cut.string()});
        EXPECT_EQ(opened.exit_code, 0) << text::last(opened.output, 2000);
        EXPECT_THAT(opened.output, HasSubstr("leaves 1\n"));
      }
    });
  }
}

TEST(Damage, APageThatCannotBeReadIsToldAsAFailedReadWithNoWordOfTheDisk) {
  Path image;
  {
    const test::Graph graph;
    for (int leaf = 0; leaf < 400; ++leaf) graph.node("Project", fmt::format("leaf_{}", leaf));
    graph.driver().checkpoint();
    image = paths::home() / "image.db";
    // The checkpoint has merged all 400 nodes, so the file is complete without its log.
    fs::copy_file(graph.driver().db_path(), image);
  }
  const KuzuDriver driver(image);
  // The file's pages are read as they are first asked for: its descriptor, made one that only writes, fails each read.
  for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(descriptor, ignored) != driver.db_path()) continue;
    // dup3 puts the new descriptor under the old number, so the library goes on using that number
    // unaware. Reading from a descriptor opened for writing alone fails, though the disk is fine,
    // which is why the message must not blame it.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup3(nowhere, std::stoi(descriptor.path().filename()), O_CLOEXEC);
    ::close(nowhere);
  }
  const auto read = [&] { leaf_ids(driver); };
  EXPECT_THAT(read, ThrowsMessage<GraphError>(AllOf(HasSubstr("Cannot read the graph"), Not(HasSubstr("disk")),
                                                    Not(HasSubstr("Cannot write")))));
}

/// A write and a checkpoint that the disk refuses are told in the store's words, with what the system said; the
/// library's words, which name its files' paths, go to the log.
TEST(Damage, AFullDiskIsReportedAndCostsNoEarlierOrLaterWrite) {
  const test::Graph graph;
  graph.node("Project", "before");

  // A write past the size limit raises SIGXFSZ, which would end the process by default. Ignored,
  // it lets the write fail with "File too large" instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  // Leaves 100 bytes beyond the log's present size, far too few for the name of 5,000 characters
  // below. The hard limit is kept as it was, so the soft one can be raised again.
  const rlimit full{fs::file_size(log_path_of(graph.driver().db_path())) + 100, unlimited.rlim_max};
  const auto in_the_stores_words =
      AllOf(HasSubstr("is the disk full?"), HasSubstr("(File too large)"), Not(HasSubstr("exception")),
            Not(HasSubstr(".wal")), Not(HasSubstr(".shadow")), Not(HasSubstr("fileDescriptor")));
  setrlimit(RLIMIT_FSIZE, &full);
  const auto write = [&] { graph.node("Project", "refused", {{"name", std::string(5000, 'x')}}); };
  EXPECT_THAT(write, ThrowsMessage<GraphError>(in_the_stores_words));
  setrlimit(RLIMIT_FSIZE, &unlimited);
  graph.node("Project", "kept");
  // The log needs no room this time; the limit of 4,096 bytes stops the checkpoint, which has to
  // write further into its files than that.
  const rlimit no_room{4096, unlimited.rlim_max};
  setrlimit(RLIMIT_FSIZE, &no_room);
  const auto checkpoint = [&] { graph.conn().checkpoint(); };
  EXPECT_THAT(checkpoint, ThrowsMessage<GraphError>(in_the_stores_words));
  setrlimit(RLIMIT_FSIZE, &unlimited);
  EXPECT_THAT(test::printed(), HasSubstr("[LADYBUG]: The database of "));

  graph.node("Project", "later");
  EXPECT_THAT(leaf_ids(graph.driver()), ElementsAre("before", "kept", "later"));
  // Opening a crash image as well shows that the three nodes are in the files, not just in the
  // memory of the open graph, and that the refused one left nothing behind in the log.
  EXPECT_THAT(leaf_ids(KuzuDriver(crash_image(graph.driver()))), ElementsAre("before", "kept", "later"));
}

}  // namespace
}  // namespace orrivane
