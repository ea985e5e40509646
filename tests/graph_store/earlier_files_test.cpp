#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <lbug.hpp>
#include <unistd.h>

#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/read_apart.h"
#include "graph_store/seal.h"
#include "graph_store/upsert.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/damage_children.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;

/// A graph as the library wrote it before it was patched: the manifold, eight Branches and twelve Leaves merged into
/// the file, then six verdicts, one more Leaf and its edges in a log that was not yet merged. Tests run from the root.
Path copy_of_old_graph() {
  const Path fixtures = "tests/graph_store/fixtures";
  const Path path = paths::home() / "old_graph.db";
  fs::copy_file(fixtures / "old_graph.db", path);
  fs::copy_file(fixtures / "old_graph.db.wal", log_path_of(path));
  return path;
}

/// A lived graph of 2,000 Leaves, wired, unwired, deleted and wired again, that an earlier build left merged into its
/// file, with no log.
const Path LIVED_GRAPH = "tests/graph_store/fixtures/earlier_lived_graph.db";

std::vector<std::string> ids(const KuzuDriver& driver, std::string_view label) {
  return driver.conn().execute(fmt::format("MATCH (n:{}) RETURN n.id AS id ORDER BY id", label)).texts("id");
}

std::int64_t count(const KuzuDriver& driver, std::string_view pattern) {
  return driver.conn().execute(fmt::format("MATCH {} RETURN count(*) AS n", pattern)).single().value()["n"];
}

std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index) names.push_back(fmt::format("{}{}", prefix, index));
  std::ranges::sort(names);
  return names;
}

TEST(EarlierFiles, AGraphWrittenBeforeThePatchesOpensWithEveryRowAndWritesOn) {
  const Path path = copy_of_old_graph();
  std::vector<std::string> leaves = numbered("LEAF_", 12);
  leaves.insert(std::ranges::upper_bound(leaves, "LEAF_LATE"), "LEAF_LATE");
  for (int opening = 0; opening < 3; ++opening) {
    const KuzuDriver driver(path);
    SCOPED_TRACE(fmt::format("opening {}", opening));
    EXPECT_THAT(ids(driver, "Project"), ElementsAreArray(leaves));
    EXPECT_THAT(ids(driver, "ManifoldPoint"), ElementsAreArray(numbered("TRACE_", 6)));
    EXPECT_EQ(ids(driver, "BasalEnd").size(), 16);
    EXPECT_EQ(ids(driver, "PersonalEnd").size(), 8);
    EXPECT_EQ(count(driver, "(:Person {id: 'ORRIVANE_01'})-[:TRACE]->(:ManifoldPoint)"), 6);
    EXPECT_EQ(count(driver, "(:Project)-[:HINDERS]->(:BasalEnd)"), 3 + opening);
    EXPECT_EQ(count(driver, "(:Project {id: 'LEAF_LATE'})-[:FURTHERS]->(:PersonalEnd {id: 'BRANCH_BOUGH_CARE'})"), 1);
    const Row verdict =
        driver.conn()
            .execute("MATCH (m:ManifoldPoint {id: 'TRACE_3'}) RETURN m.formal_maxim AS maxim, m.verdict AS verdict")
            .single()
            .value();
    EXPECT_EQ(verdict["maxim"], "I will TRACE_3");
    EXPECT_EQ(verdict["verdict"], "HARD_VETO");
    if (opening > 0) {
      EXPECT_THAT(driver.conn().execute("MATCH (p:Project {id: 'LEAF_3'}) RETURN p.name AS name").texts("name"),
                  ElementsAre(fmt::format("renamed {}", opening - 1)));
    }

    // An old row is found by its key and changed, and a new one is added beside it.
    const std::string leaf = fmt::format("LEAF_NEW_{}", opening);
    upsert_node(driver.conn(), "Project", "LEAF_3", {{"name", fmt::format("renamed {}", opening)}});
    upsert_node(driver.conn(), "Project", leaf, {{"name", leaf}});
    EXPECT_TRUE(upsert_rel(driver.conn(), "Project", leaf, "HINDERS", "BasalEnd", "ROOT_REASON"));
    EXPECT_EQ(count(driver, "(:Project {id: 'LEAF_3'})"), 1);
    leaves.insert(std::ranges::upper_bound(leaves, leaf), leaf);
  }
  // It carried no seal, and gained one at its first checkpoint here: a byte changed since is found.
  std::string bytes = files::read(path).value();
  bytes[bytes.size() / 2] ^= 1;
  files::replace(path, bytes);
  EXPECT_THAT([&] { KuzuDriver{path}; }, testing::ThrowsMessage<DamagedGraphError>(
                                             testing::HasSubstr("its pages are not as its last checkpoint left them")));
}

/// A byte of the file changed while it is closed, at half its length.
void flip_a_byte(Connection& conn) {
  conn.while_closed([&] {
    std::string bytes = files::read(conn.path()).value();
    bytes[bytes.size() / 2] ^= 1;
    files::replace(conn.path(), bytes);
  });
}

/// The library's own graphs that earlier builds left, with no seal: one with a log not yet merged, and two whose last
/// checkpoint a kill stopped with its shadow file beside them, which the open finishes first. Each opens through the
/// store with every row, takes a write, is checkpointed and opens again with it; that checkpoint sealed it, so a byte
/// changed since is refused before the library reads the file.
TEST(EarlierFiles, AGraphOfTheLibrarysOwnThatAnEarlierBuildLeftOpensIsWrittenAndIsSealedAtItsCheckpoint) {
  const Path fixtures = "tests/graph_store/fixtures";
  for (const auto& [name, rows] : std::vector<std::pair<std::string, std::int64_t>>{
           {"unmerged_log", 200}, {"stopped_after_checkpoint_record", 64}, {"log_begun_one_past_its_file", 1}}) {
    SCOPED_TRACE(name);
    const Path path = paths::home() / (name + ".db");
    for (const std::string suffix : {"", ".wal", ".shadow"}) {
      if (fs::exists(fixtures / (name + ".db" + suffix)))
        fs::copy_file(fixtures / (name + ".db" + suffix), path.string() + suffix);
    }
    const auto conn = Connection::to(path, [](Connection&) {});
    const auto rows_now = [&] { return conn->execute("MATCH (n:N) RETURN count(n) AS n").single().value()["n"]; };
    EXPECT_EQ(rows_now(), rows);
    EXPECT_FALSE(fs::exists(shadow_path_of(path)));
    conn->execute("CREATE (:N {id: 'written after'})");
    conn->checkpoint();
    conn->while_closed([] {});
    EXPECT_EQ(rows_now(), rows + 1);
    flip_a_byte(*conn);
    EXPECT_THAT([&] { conn->open(); }, testing::ThrowsMessage<DamagedGraphError>(
                                           testing::HasSubstr("its pages are not as its last checkpoint left them")));
  }
}

/// A file of an earlier build is read whole in a process of its own once: opened again while nothing has written to it,
/// it is trusted as it was read, and its first checkpoint seals it, after which its seal proves it.
TEST(EarlierFiles, AGraphOfAnEarlierBuildIsReadWholeApartOnceAndSealedAtItsFirstCheckpoint) {
  const Path path = copy_of_old_graph();
  // The system's times of a file written a moment ago may not move on at the next write.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(seal::check(path), seal::Found::EARLIER);
  const auto reads_apart = [] {
    return text::split(test::printed(), "was read whole before it was opened").size() - 1;
  };
  const auto conn = Connection::to(path, [](Connection&) {});
  for (int opening = 0; opening < 3; ++opening) {
    EXPECT_EQ(conn->execute("MATCH (p:Project) RETURN count(p) AS n").single().value()["n"], 13);
    conn->while_closed([] {});
  }
  EXPECT_EQ(reads_apart(), 1U);
  conn->execute("CREATE (:Project {id: 'written after'})");
  conn->checkpoint();
  conn->while_closed([] {});
  EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
  EXPECT_EQ(reads_apart(), 1U);
}

/// A page of a file of an earlier build changed by another program while the graph is open is refused before the
/// library reads it: the store changes such a file only in a checkpoint, which seals it, and nothing else proves it.
TEST(EarlierFiles, AGraphOfAnEarlierBuildChangedWhileOpenIsRefused) {
  const Path path = copy_of_old_graph();
  const auto conn = Connection::to(path, [](Connection&) {});
  EXPECT_EQ(conn->execute("MATCH (p:Project) RETURN count(p) AS n").single().value()["n"], 13);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const std::string zeros(4096, '\0');
  ASSERT_EQ(::pwrite(file, zeros.data(), zeros.size(), 3 * 4096), 4096);
  ::close(file);
  const std::string changed = files::read(path).value();
  EXPECT_THAT([&] { conn->execute("MATCH (p:PersonalEnd) RETURN count(p) AS n"); },
              testing::ThrowsMessage<DamagedGraphError>(
                  testing::HasSubstr("it was changed by another program while it was open")));
  EXPECT_TRUE(files::read(path) == changed) << "the file was written";
}

/// A lived graph of 2,000 Leaves that an earlier build left, with one of its pages zeroed or set to 0xFF, each read by
/// the library as another graph of the same kinds, with every text UTF-8. The reader proves each not whole before it
/// is opened: it sorts each table as the listings do, finds each row by its key in the table's index as that very row,
/// reads each rel table from both its lists, each edge between rows that the node tables hold, and holds each text and
/// integer to what the library records of its column's chunk. Undamaged, the file opens and reads as it was.
TEST(EarlierFiles, AGraphOfAnEarlierBuildThatAWrongPageMakesAnotherIsRefusedAsDamaged) {
  struct Case {
    std::string_view what;
    std::size_t page;
    char filling;
  };
  for (const auto& [what, page, filling] : std::vector<Case>{
           {"every Leaf's name reads as one text of 60,890 bytes, which no pool sorts", 761, '\xff'},
           {"Leaves' keys are repeated on other Leaves", 754, '\0'},
           {"Threats' keys are repeated on other Threats", 684, '\0'},
           {"FURTHERS edges reach other Branches from their Leaves' end", 635, '\0'},
           {"CONTAINS edges leave other Leaves from their targets' end", 1060, '\0'},
           {"Leaves are gone and their edges name them", 1073, '\0'},
           {"a HINDERS edge names a Threat that is not there", 788, '\xff'},
           {"a page of Leaves' names reads as NUL bytes, which no name of theirs held", 765, '\0'},
           {"Leaves' statuses read as NUL bytes", 781, '\0'},
           {"Branches' names read as NUL bytes", 542, '\0'},
           {"every Leaf's name is empty but one, which holds them all", 777, '\0'},
           {"every Branch's name is empty but one, which holds them all", 541, '\0'},
           {"Leaves' times of making read past the latest that their chunk held", 782, '\xff'},
       }) {
    SCOPED_TRACE(what);
    const Path path = paths::home() / fmt::format("lived_{}.db", page);
    std::string bytes = files::read(LIVED_GRAPH).value();
    bytes.replace(page * test::PAGE, test::PAGE, test::PAGE, filling);
    files::replace(path, bytes);
    EXPECT_THAT(
        [&] {
          const KuzuDriver driver(path);
          driver.conn().execute("MATCH (p:Project) RETURN p.id AS id, p.name AS name ORDER BY id");
        },
        testing::ThrowsMessage<DamagedGraphError>(
            testing::AllOf(testing::HasSubstr("its file is damaged (its parts disagree with each other)"),
                           testing::Not(testing::HasSubstr("memory")))));
    EXPECT_TRUE(files::read(path) == bytes) << "the file was written";
    EXPECT_FALSE(fs::exists(log_path_of(path)));
  }
  const Path path = paths::home() / "lived.db";
  fs::copy_file(LIVED_GRAPH, path);
  const KuzuDriver driver(path);
  EXPECT_EQ(count(driver, "(:Project)"), 1800);
  EXPECT_EQ(count(driver, "(:Project)-[:FURTHERS]->()"), 1550);
}

/// Graphs as a person may have written them, left by an earlier build with no seal: texts empty, long, repeated, with
/// NUL bytes and in other scripts, Leaves renamed longer and shorter across checkpoints, a description emptied, one
/// Leaf deleted and made again under its key, and, in a log not yet merged, a description and a time that its column's
/// chunk never held. The reader reads each whole, with its log and without.
TEST(EarlierFiles, TheReaderRefusesNoGraphThatAPersonCouldHaveWritten) {
  const test::Graph graph("written");
  const std::string nul_bytes("Sweep\0\0\0ing", 12);
  const std::vector<std::pair<std::string, std::string>> leaves{
      {"leaf_empty", ""},
      {"leaf_nul", nul_bytes},
      {"leaf_long", text::repeat("a long description of what it is for ", 3000)},
      {"leaf_scripts", "\u03a9\u03bc\u03ad\u03b3\u03b1 \u2014 \u65e5\u672c\u8a9e"},
      {"leaf_again", "made twice"},
  };
  for (const auto& [id, name] : leaves)
    graph.leaf(id, name, "BOUGH_CARE", 0.5, {{"desc_text", "what " + id + " is for"}});
  for (int leaf = 0; leaf < 50; ++leaf) graph.leaf(fmt::format("leaf_same_{}", leaf), "the same", "BOUGH_CARE");
  graph.driver().checkpoint();
  graph.node("Project", "leaf_long", {{"name", "short now"}});
  graph.node("Project", "leaf_empty", {{"name", text::repeat("longer now ", 500)}, {"desc_text", ""}});
  graph.driver().checkpoint();
  graph.conn().execute("MATCH (p:Project {id: 'leaf_again'}) DETACH DELETE p");
  graph.driver().checkpoint();
  graph.leaf("leaf_again", "made again", "ROOT_PRESERVATION");
  graph.driver().checkpoint();
  std::string bytes;
  graph.conn().while_closed([&] { bytes = files::read(graph.driver().db_path()).value(); });

  const Path path = paths::home() / "written_earlier.db";
  files::replace(path, bytes);
  {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    seal::unseal(file);
    ::close(file);
  }
  const Path reader = paths::program_folder() / read_apart::READER;
  const auto read = [&] {
    return child_process::run(reader, {path.string(), std::to_string(64 << 20), std::to_string(512 << 20)});
  };
  const child_process::Finished alone = read();
  EXPECT_EQ(alone.exit_code, read_apart::READ_WHOLE) << alone.output;

  {
    lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
    config.autoCheckpoint = false;
    config.forceCheckpointOnClose = false;
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    for (const std::string statement :
         {"MATCH (p:Project {id: 'leaf_scripts'}) SET p.desc_text = '\x01 below every byte'",
          "MATCH (p:Project {id: 'leaf_nul'}) SET p.created_at = 1",
          "CREATE (:Project {id: 'leaf_logged', name: 'in the log alone'})"}) {
      const auto result = connection.query(statement);
      ASSERT_TRUE(result->isSuccess()) << result->getErrorMessage();
    }
  }
  ASSERT_GT(fs::file_size(log_path_of(path)), 0U);
  const child_process::Finished logged = read();
  EXPECT_EQ(logged.exit_code, read_apart::READ_WHOLE) << logged.output;

  {
    lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
    config.autoCheckpoint = false;
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    for (const std::string statement :
         {"MATCH (p:Project {id: 'leaf_same_3'}) SET p.desc_text = '\x02 merged below every byte', p.created_at = -5",
          "MATCH (p:Project {id: 'leaf_same_4'}) SET p.name = '\x7f\x7f', p.created_at = 9223372036854775000",
          "CHECKPOINT"}) {
      const auto result = connection.query(statement);
      ASSERT_TRUE(result->isSuccess()) << result->getErrorMessage();
    }
  }
  const child_process::Finished merged = read();
  EXPECT_EQ(merged.exit_code, read_apart::READ_WHOLE) << merged.output;
}

/// The reader holds itself to its memory: with too little, the library's allocations fail and it could not read the
/// file, rather than growing past it.
TEST(EarlierFiles, TheReaderOfAnEarlierBuildsFileStopsAtItsMemory) {
  const Path path = copy_of_old_graph();
  const Path reader = paths::program_folder() / read_apart::READER;
  const child_process::Finished starved =
      child_process::run(reader, {path.string(), std::to_string(64 << 20), std::to_string(8 << 20)});
  EXPECT_NE(starved.exit_code, read_apart::READ_WHOLE) << starved.output;
  const child_process::Finished fed =
      child_process::run(reader, {path.string(), std::to_string(64 << 20), std::to_string(512 << 20)});
  EXPECT_EQ(fed.exit_code, read_apart::READ_WHOLE) << fed.output;
}

}  // namespace
}  // namespace orrivane
