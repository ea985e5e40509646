// A checkpoint seals only a file that is as its last seal says, writes nothing when nothing was written, and leaves a
// seal that is whole or a record of none: one changed byte of it, or of the identity it names, is damage.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/seal.h"
#include "graph_store/upsert.h"
#include "support/files.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr std::size_t PAGE = 4096;
constexpr std::size_t SEAL_AT = PAGE - 64;

/// A graph with Leaves wired, unwired and deleted, merged into its file. Its path.
Path checkpointed_graph(std::string_view name) {
  const test::Graph graph(name);
  for (int leaf = 0; leaf < 300; ++leaf) {
    graph.leaf(fmt::format("leaf_{}", leaf), "a Leaf", leaf % 2 == 0 ? "BOUGH_CARE" : "ROOT_PRESERVATION");
  }
  for (int leaf = 0; leaf < 300; leaf += 7) {
    graph.conn().execute("MATCH (p:Project {id: $id}) DETACH DELETE p", {{"id", fmt::format("leaf_{}", leaf)}});
  }
  graph.conn().checkpoint();
  return graph.driver().db_path();
}

void write_at(const Path& path, std::size_t at, std::string_view bytes) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  ::close(file);
}

TEST(CheckpointSeal, ACheckpointWithNothingWrittenChangesNothing) {
  const Path path = checkpointed_graph("idle");
  const test::Graph graph("idle");
  graph.conn().checkpoint();
  const std::string before = files::read(path).value();
  const auto modified = fs::last_write_time(path);
  for (int round = 0; round < 3; ++round) graph.conn().checkpoint();
  EXPECT_TRUE(files::read(path) == before) << "a checkpoint with nothing to write changed the file";
  EXPECT_EQ(fs::last_write_time(path), modified);
  EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
}

/// A page changed on the disk while the graph is open is not sealed in by the next checkpoint: the checkpoint is
/// refused in the damaged sentence, the write stays in the log, and the file is refused as it is at the next open.
TEST(CheckpointSeal, DamageWhileOpenIsNotSealedIn) {
  const Path path = checkpointed_graph("damaged_while_open");
  const test::Graph graph("damaged_while_open");
  upsert_node(graph.conn(), "Project", "written_before", {{"name", "written before the damage"}});
  const std::size_t pages = fs::file_size(path) / PAGE;
  write_at(path, (pages / 2) * PAGE, std::string(PAGE, '\x5a'));
  const std::string damaged = files::read(path).value();
  try {
    graph.conn().checkpoint();
    FAIL() << "the checkpoint sealed a damaged file";
  } catch (const DamagedGraphError& error) {
    EXPECT_THAT(error.what(), HasSubstr("its file is damaged (its pages are not as its last checkpoint left them)"));
  }
  EXPECT_TRUE(files::read(path) == damaged) << "the damaged file was written to";
  EXPECT_GT(fs::file_size(log_path_of(path)), 0U) << "the write left the log";
  EXPECT_THROW(graph.conn().execute("MATCH (n:Project) RETURN count(n) AS n"), DamagedGraphError);
}

/// Every byte of the seal and of the header's identities, changed in each of several ways, is damage: none turns the
/// check off.
TEST(CheckpointSeal, OneChangedByteOfTheSealOrOfTheIdentityIsDamage) {
  const Path path = checkpointed_graph("flipped");
  const test::Graph graph("flipped");
  graph.conn().while_closed([] {});
  const std::string whole = files::read(path).value();
  const std::size_t identity_tag = whole.substr(0, 128).find(std::string_view("ckptid\1\0", 8));
  ASSERT_NE(identity_tag, std::string::npos);
  std::vector<std::size_t> bytes;
  for (std::size_t at = SEAL_AT; at < PAGE; ++at) bytes.push_back(at);
  for (std::size_t at = identity_tag; at < identity_tag + 24; ++at) bytes.push_back(at);
  const Path copy = paths::home() / "flipped_copy.db";
  int refused = 0;
  for (const std::size_t at : bytes) {
    for (const auto change : {0xFF, 0x01, 0x80}) {
      std::string flipped = whole;
      flipped[at] = static_cast<char>(flipped[at] ^ change);
      files::replace(copy, flipped);
      SCOPED_TRACE(fmt::format("byte {} ^ {:#x}", at, change));
      EXPECT_THROW(seal::check(copy), DamagedGraphError);
      ++refused;
    }
  }
  EXPECT_EQ(refused, static_cast<int>(bytes.size()) * 3);
}

/// Adding a column writes to the file outside a checkpoint: the seal comes off first, as a record of none that opens
/// unchecked, and the next checkpoint seals the file again.
TEST(CheckpointSeal, AColumnAddedOpensUnsealedUntilTheNextCheckpoint) {
  const Path path = checkpointed_graph("altered");
  const test::Graph graph("altered");
  graph.conn().execute("ALTER TABLE Project ADD extra STRING DEFAULT 'a default long enough to be kept apart'");
  EXPECT_EQ(seal::check(path), seal::Found::UNSEALED);
  upsert_node(graph.conn(), "Project", "after_the_column", {{"name", "after"}});
  graph.conn().checkpoint();
  EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
  EXPECT_EQ(graph.count("(:Project {id: 'after_the_column'})"), 1);
}

}  // namespace
}  // namespace orrivane
