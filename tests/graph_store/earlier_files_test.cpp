#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/upsert.h"
#include "support/files.h"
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

}  // namespace
}  // namespace orrivane
