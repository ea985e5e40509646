// Files that are not whole, each opened in a process of its own as the service opens it: cut short, with a page
// replaced, zeroed or garbled, with bytes flipped, or copied alone in the middle of a checkpoint. None ends the
// process, none is read as another graph, and each that differs from what its last checkpoint left is refused in one
// sentence, with the file kept as it is.

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/health.h"
#include "graph_store/upsert.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr std::size_t PAGE = 4096;
constexpr std::string_view REFUSED = "refused: ";
constexpr std::string_view READ = "read ";

/// What a child is given by `--damage-job=`: the graph, and the file change to be killed at.
struct DamageJob {
  Path graph;
  std::uint64_t call = 0;
};

DamageJob damage_job() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (!argument.starts_with("--damage-job=")) continue;
    const std::vector<std::string> words = text::words(argument.substr(13));
    return {words.at(0), std::stoull(words.at(1))};
  }
  return {};
}

/// The reads that the listing of the nodes and the health score make, as one text.
std::string everything_read(KuzuDriver& driver) {
  std::string read;
  for (const char* statement : {
           "MATCH (p:Project) RETURN p.id AS id, p.name AS name, p.status AS status, p.desc_text AS text ORDER BY id",
           "MATCH (p:Project)-[r:FURTHERS]->(e) RETURN p.id AS a, e.id AS b, r.weight AS w ORDER BY a, b",
           "MATCH (t)-[:HINDERS]->(e) RETURN t.id AS a, e.id AS b ORDER BY a, b",
           "MATCH (p:Project)-[:CONTAINS]->(q:Project) RETURN p.id AS a, q.id AS b ORDER BY a, b",
           "MATCH (b:PersonalEnd) RETURN b.id AS id, b.name AS name ORDER BY id",
           "MATCH (e:BasalEnd) RETURN e.id AS id, e.name AS name ORDER BY id",
           "MATCH (t:Threat) RETURN t.id AS id, t.name AS name ORDER BY id",
       }) {
    read += Json(driver.conn().execute(statement).data()).dump() + "\n";
  }
  return read + Json(compute_graph_health_score(driver)).dump();
}

/// Opens the job's graph through the store, says what it read (its size and digest), then writes to it once.
TEST(DamageChild, DISABLED_ReadsAndWrites) {
  try {
    KuzuDriver driver(damage_job().graph);
    const std::string read = everything_read(driver);
    std::cout << READ << read.size() << " " << std::hash<std::string>()(read) << std::endl;
    upsert_node(driver.conn(), "Project", "written after", {{"name", "written after"}, {"status", "ACTIVE"}});
    driver.checkpoint();
    std::cout << "written" << std::endl;
  } catch (const std::exception& error) {
    std::cout << REFUSED << error.what() << std::endl;
  }
}

/// Opens the job's graph, writes twenty Leaves and checkpoints them, killed at the job's file change of the checkpoint.
TEST(DamageChild, DISABLED_CheckpointsUpToAKill) {
  const DamageJob job = damage_job();
  const KuzuDriver driver(job.graph);
  for (int leaf = 0; leaf < 20; ++leaf) {
    const std::string id = fmt::format("late_{}", leaf);
    upsert_node(driver.conn(), "Project", id, {{"name", "a late Leaf"}, {"status", "ACTIVE"}});
    upsert_rel(driver.conn(), "Project", id, "FURTHERS", "BasalEnd", "BOUGH_CARE", {{"weight", 0.7}});
  }
  test::file_changes::kill_at(job.call);
  driver.conn().checkpoint();
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

/// Makes the job's graph anew, killed at the job's file change of its making.
TEST(DamageChild, DISABLED_MakesAGraphUpToAKill) {
  const DamageJob job = damage_job();
  test::file_changes::kill_at(job.call);
  { const KuzuDriver driver(job.graph); }
  std::cout << "made " << test::file_changes::made() << std::endl;
  test::file_changes::kill_at(0);
}

child_process::Finished run_child(std::string_view test, const Path& graph, std::uint64_t call = 0) {
  return child_process::run(paths::program_folder() / "graph_store_tests",
                            {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter=DamageChild.{}", test),
                             fmt::format("--damage-job={} {}", graph.string(), call)});
}

/// What a child that read said, "read ..." or "refused: ...", or how it ended.
std::string outcome_of(const child_process::Finished& child) {
  if (child.exit_code != 0)
    return fmt::format("ended with status {}: {}", child.exit_code, text::last(child.output, 1500));
  for (const std::string_view said : {REFUSED, READ}) {
    if (text::contains(child.output, said))
      return std::string(said) + text::before(text::after(child.output, said), "\n");
  }
  return "said nothing: " + text::last(child.output, 1500);
}

/// A graph that has lived: Leaves wired, unwired, deleted and wired again, with hinderings and sub-tasks, merged into
/// its file by a checkpoint. Its file's bytes.
std::string lived_graph() {
  const test::Graph graph("lived");
  for (int leaf = 0; leaf < 200; ++leaf) {
    graph.leaf(fmt::format("leaf_{:03}", leaf), fmt::format("Leaf number {} of a long life", leaf),
               leaf % 3 == 0 ? "BOUGH_CARE" : "ROOT_PRESERVATION", 0.5 + leaf % 5 * 0.1,
               {{"desc_text", text::repeat("what it is for ", 1 + leaf % 7)}});
  }
  for (int leaf = 0; leaf < 200; leaf += 4) {
    graph.conn().execute("MATCH (:Project {id: $id})-[r:FURTHERS]->() DELETE r",
                         {{"id", fmt::format("leaf_{:03}", leaf)}});
  }
  for (int leaf = 0; leaf < 200; leaf += 8) graph.edge(fmt::format("leaf_{:03}", leaf), "FURTHERS", "BOUGH_CARE");
  for (int leaf = 1; leaf < 200; leaf += 10) {
    graph.conn().execute("MATCH (p:Project {id: $id}) DETACH DELETE p", {{"id", fmt::format("leaf_{:03}", leaf)}});
  }
  for (int threat = 0; threat < 30; ++threat) {
    graph.node("Threat", fmt::format("threat_{}", threat), {{"name", "a hindrance"}});
    graph.edge(fmt::format("threat_{}", threat), "HINDERS", threat % 2 == 0 ? "BOUGH_CARE" : "ROOT_PRESERVATION");
  }
  for (int leaf = 2; leaf < 100; leaf += 10) {
    graph.edge(fmt::format("leaf_{:03}", leaf), "CONTAINS", fmt::format("leaf_{:03}", leaf + 100));
  }
  std::string bytes;
  graph.conn().while_closed([&] { bytes = files::read(graph.driver().db_path()).value(); });
  return bytes;
}

struct Sample {
  std::string kind;
  std::string bytes;
};

/// Damage of each kind, `many` times each (every page of the file zeroed in turn, in a long run), the pages that
/// crashed the library among them.
std::vector<Sample> damaged_copies(const std::string& whole, std::size_t many) {
  std::mt19937_64 random(100);
  const std::size_t pages = whole.size() / PAGE;
  const auto any = [&](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); };
  std::vector<Sample> samples;
  const auto add = [&](std::string kind, std::string bytes) {
    if (bytes != whole) samples.push_back({std::move(kind), std::move(bytes)});
  };
  const auto page_of = [&](std::string bytes, std::size_t page, std::string_view content) {
    bytes.replace(page * PAGE, PAGE, content);
    return bytes;
  };
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, pages - 1}) {
    add(fmt::format("cut at page {}", at), whole.substr(0, at * PAGE));
  }
  for (std::size_t index = 0; index < many; ++index) {
    add("cut at a page boundary", whole.substr(0, any(pages) * PAGE));
    add("cut inside a page", whole.substr(0, any(pages) * PAGE + 1 + any(PAGE - 1)));
    const std::size_t page = any(pages);
    add(fmt::format("page {} replaced by another", page), page_of(whole, page, whole.substr(any(pages) * PAGE, PAGE)));
    add(fmt::format("page {} zeroed", page), page_of(whole, page, std::string(PAGE, '\0')));
    std::string noise(PAGE, '\0');
    for (char& byte : noise) byte = static_cast<char>(any(256));
    add(fmt::format("page {} of random bytes", page), page_of(whole, page, noise));
    std::string flipped = whole;
    for (std::size_t flip = 0, flips = 1 + any(8); flip < flips; ++flip) {
      flipped[any(whole.size())] ^= static_cast<char>(1 + any(255));
    }
    add("bytes flipped", flipped);
  }
  // The header page, the key index and the pages that the library crashed on at open and at a first count.
  for (const std::size_t page : {std::size_t{0}, std::size_t{10}, std::size_t{890}}) {
    if (page >= pages) continue;
    add(fmt::format("page {} zeroed", page), page_of(whole, page, std::string(PAGE, '\0')));
    add(fmt::format("page {} replaced by page {}", page, page + 1),
        page_of(whole, page, whole.substr((page + 1) * PAGE, PAGE)));
  }
  if (test::long_run()) {
    for (std::size_t page = 0; page < pages; ++page) {
      add(fmt::format("page {} zeroed", page), page_of(whole, page, std::string(PAGE, '\0')));
    }
  }
  return samples;
}

/// Calls `work` with each index below `count`, on three threads.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  std::vector<std::jthread> threads;
  for (int thread = 0; thread < 3; ++thread) {
    threads.emplace_back([&] {
      for (std::size_t index = next++; index < count; index = next++) work(index);
    });
  }
}

/// How a damaged file is told: named damaged, with how to put a backup back, and none of the library's own words.
auto told_as_damaged(const Path& graph) {
  return AllOf(
      testing::StartsWith(std::string(REFUSED) + "Cannot open the graph " + graph.string() + ": its file is damaged"),
      HasSubstr("to put a backup back, close the service and the terminal, copy the backup over " + graph.string()),
      Not(HasSubstr("KU_UNREACHABLE")), Not(HasSubstr("Assertion")), Not(HasSubstr("unordered_map")),
      Not(HasSubstr("exception")), Not(HasSubstr("bad_alloc")), Not(HasSubstr("optional")));
}

constexpr std::string_view THE_LIBRARY_MET_IT = "the graph's library could not read it";

/// How a file that differs from its seal is refused: told as damaged, and found so before the library read any of it.
auto refused_as_damaged(const Path& graph) { return AllOf(told_as_damaged(graph), Not(HasSubstr(THE_LIBRARY_MET_IT))); }

TEST(Damage, AFileThatIsNotWholeIsRefusedInASentenceAndKeptAsItIs) {
  const std::string whole = lived_graph();
  const Path original = paths::home() / "original.db";
  files::replace(original, whole);
  const std::string as_it_was = outcome_of(run_child("DISABLED_ReadsAndWrites", original));
  ASSERT_THAT(as_it_was, testing::StartsWith(READ));

  const std::vector<Sample> samples = damaged_copies(whole, test::count(8, 100));
  std::atomic<std::size_t> refused = 0;
  on_threads(samples.size(), [&](std::size_t index) {
    const Sample& sample = samples[index];
    SCOPED_TRACE(sample.kind);
    const Path graph = paths::home() / fmt::format("damaged_{}.db", index);
    files::replace(graph, sample.bytes);
    EXPECT_THAT(outcome_of(run_child("DISABLED_ReadsAndWrites", graph)), refused_as_damaged(graph));
    EXPECT_TRUE(files::read(graph) == sample.bytes) << "the file was changed";
    EXPECT_FALSE(fs::exists(log_path_of(graph)) || fs::exists(shadow_path_of(graph))) << "a file was made beside it";
    refused += 1;
    fs::remove(graph);
  });
  EXPECT_EQ(refused, samples.size());
  RecordProperty("damaged_files_refused", static_cast<int>(refused));
}

/// The file copied alone before each change of the files by a checkpoint, as a copy made with no lock would catch it:
/// each copy is the graph as the checkpoint before left it, or as this one did, or refused. Once the checkpoint has
/// written its header into the file, and until the store seals what it left, the file holds the header of the new
/// checkpoint beside the seal of the one before, as after a kill between the checkpoint and its seal: it opens
/// unchecked, so a copy caught while the rest of its pages are written is refused only by the library, which is
/// counted.
TEST(Damage, AFileCopiedInTheMiddleOfACheckpointIsReadWholeOrRefused) {
  const std::string whole = lived_graph();
  const Path counted = paths::data_folder() / "counted.db";
  files::replace(counted, whole);
  const Path before = paths::home() / "before.db";
  files::replace(before, whole);
  const child_process::Finished complete = run_child("DISABLED_CheckpointsUpToAKill", counted);
  ASSERT_EQ(complete.exit_code, 0) << complete.output;
  const std::uint64_t calls = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
  ASSERT_GT(calls, 10U);
  const std::string read_before = outcome_of(run_child("DISABLED_ReadsAndWrites", before));
  const std::string read_after = outcome_of(run_child("DISABLED_ReadsAndWrites", counted));
  ASSERT_THAT(read_before, testing::StartsWith(READ));
  ASSERT_THAT(read_after, testing::StartsWith(READ));
  ASSERT_NE(read_before, read_after);

  const std::uint64_t every = test::count(7, 1);
  std::atomic<int> refused = 0, refused_by_the_library = 0, as_before = 0, as_after = 0;
  on_threads((calls + every - 1) / every, [&](std::size_t index) {
    const std::uint64_t call = 1 + index * every;
    SCOPED_TRACE(fmt::format("copied before change {} of {}", call, calls));
    const Path graph = paths::data_folder() / fmt::format("killed_{}.db", call);
    files::replace(graph, whole);
    const child_process::Finished died = run_child("DISABLED_CheckpointsUpToAKill", graph, call);
    ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
    const Path copy = paths::home() / fmt::format("copied_{}.db", call);
    fs::copy_file(graph, copy);
    const std::string copied = files::read(copy).value();
    const std::string read = outcome_of(run_child("DISABLED_ReadsAndWrites", copy));
    if (read.starts_with(REFUSED)) {
      EXPECT_THAT(read, told_as_damaged(copy));
      EXPECT_TRUE(files::read(copy) == copied) << "the file was changed";
      ++refused;
      if (text::contains(read, THE_LIBRARY_MET_IT)) ++refused_by_the_library;
    } else {
      EXPECT_THAT(read, testing::AnyOf(read_before, read_after));
      ++(read == read_before ? as_before : as_after);
    }
  });
  EXPECT_GT(refused, 0) << "no copy was caught in the middle";
  RecordProperty("file_changes", static_cast<int>(calls));
  RecordProperty("copies_refused", refused);
  RecordProperty("copies_refused_by_the_library", refused_by_the_library);
  RecordProperty("copies_read_as_before", as_before);
  RecordProperty("copies_read_as_after", as_after);
}

/// A file with no seal (a file of an earlier build, or one whose checkpoint a kill stopped) reaches the library as it
/// is. Where the library fails on what it reads (as it opens the file, recovers it, builds the schema or first reads
/// it), the person is told in the store's sentence, never in the library's words ("Found duplicated primary key value
/// ROOT_PRESERVATION", "unordered_map::at", "bad optional access"), and the file is kept as it is. What a seal alone
/// keeps out (a crash, another graph read) is counted.
TEST(Damage, AFileWithNoSealThatTheLibraryFailsOnIsToldInTheSentenceAndKept) {
  std::string whole = lived_graph();
  whole.replace(PAGE - 64, 64, std::string(64, '\0'));
  const std::size_t pages = whole.size() / PAGE;
  const std::size_t every = test::count(7, 1);
  std::vector<std::size_t> zeroed;
  for (std::size_t page = 1; page < pages; page += every) zeroed.push_back(page);
  std::atomic<int> refused = 0, read = 0, ended = 0;
  on_threads(zeroed.size(), [&](std::size_t index) {
    SCOPED_TRACE(fmt::format("page {} zeroed", zeroed[index]));
    std::string damaged = whole;
    damaged.replace(zeroed[index] * PAGE, PAGE, std::string(PAGE, '\0'));
    if (damaged == whole) return;
    const Path graph = paths::home() / fmt::format("unsealed_{}.db", zeroed[index]);
    files::replace(graph, damaged);
    const std::string outcome = outcome_of(run_child("DISABLED_ReadsAndWrites", graph));
    if (outcome.starts_with(REFUSED)) {
      EXPECT_THAT(outcome, told_as_damaged(graph));
      EXPECT_TRUE(files::read(graph) == damaged) << "the file was changed";
      ++refused;
    } else {
      ++(outcome.starts_with(READ) ? read : ended);
    }
    for (const Path& file : {graph, log_path_of(graph), shadow_path_of(graph)}) fs::remove(file);
  });
  EXPECT_GT(refused, 0);
  RecordProperty("unsealed_refused", refused);
  RecordProperty("unsealed_read", read);
  RecordProperty("unsealed_ended", ended);
}

TEST(Damage, AnEmptyFileWhereAGraphWasMadeIsRefusedAndKept) {
  const Path path = KuzuDriver("~/emptied.db").db_path();
  fs::resize_file(path, 0);
  EXPECT_THAT([&] { KuzuDriver{path}; },
              testing::ThrowsMessage<DamagedGraphError>(HasSubstr("its file is damaged (it is empty)")));
  EXPECT_EQ(fs::file_size(path), 0);
}

/// A kill anywhere in the making of a new graph leaves a file that opens as a graph, or none: never an empty one at the
/// graph's path, which would be refused as damaged though nothing had been written to it.
TEST(Damage, AGraphWhoseMakingWasKilledOpensAfresh) {
  const Path counted = paths::data_folder() / "counted.db";
  const child_process::Finished complete = run_child("DISABLED_MakesAGraphUpToAKill", counted);
  ASSERT_EQ(complete.exit_code, 0) << complete.output;
  const std::uint64_t calls = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
  ASSERT_GT(calls, 2U);
  on_threads(calls, [&](std::size_t index) {
    const std::uint64_t call = index + 1;
    SCOPED_TRACE(fmt::format("killed at change {} of {}", call, calls));
    const Path graph = paths::data_folder() / fmt::format("made_{}.db", call);
    const child_process::Finished died = run_child("DISABLED_MakesAGraphUpToAKill", graph, call);
    ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
    EXPECT_THAT(outcome_of(run_child("DISABLED_ReadsAndWrites", graph)), testing::StartsWith(READ));
  });
}

/// A graph left by a crash with writes in its log is still held to its seal: the log is replayed onto the file as its
/// last checkpoint left it, and a page gone bad since is refused like any other, the log kept beside it.
TEST(Damage, AFileLeftWithWritesInItsLogIsHeldToItsSeal) {
  const std::string whole = lived_graph();
  const Path crashed = paths::data_folder() / "crashed.db";
  files::replace(crashed, whole);
  const child_process::Finished died = run_child("DISABLED_CheckpointsUpToAKill", crashed, 1);
  ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
  const std::string log = files::read(log_path_of(crashed)).value();
  ASSERT_FALSE(log.empty());
  ASSERT_TRUE(files::read(crashed) == whole) << "the kill came before the checkpoint changed the file";

  const std::size_t pages = whole.size() / PAGE;
  int refused = 0;
  for (std::size_t page = 1; page < pages; page += pages / 9) {
    SCOPED_TRACE(fmt::format("page {} zeroed", page));
    std::string damaged = whole;
    damaged.replace(page * PAGE, PAGE, std::string(PAGE, '\0'));
    if (damaged == whole) continue;  // A free page, zero already.
    const Path graph = paths::home() / fmt::format("logged_{}.db", page);
    files::replace(graph, damaged);
    files::replace(log_path_of(graph), log);
    EXPECT_THAT(outcome_of(run_child("DISABLED_ReadsAndWrites", graph)), refused_as_damaged(graph));
    EXPECT_TRUE(files::read(graph) == damaged) << "the file was changed";
    EXPECT_TRUE(files::read(log_path_of(graph)) == log) << "the log was changed";
    ++refused;
  }
  EXPECT_GE(refused, 5);
  const std::string recovered = outcome_of(run_child("DISABLED_ReadsAndWrites", crashed));
  EXPECT_THAT(recovered, testing::StartsWith(READ)) << "the undamaged file opens with its log";
}

}  // namespace
}  // namespace orrivane
