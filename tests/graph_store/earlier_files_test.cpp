#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/read_apart.h"
#include "graph_store/upsert.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/text.h"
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
