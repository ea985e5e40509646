// Files that are not whole, each opened in a process of its own as the service opens it: cut short, with a page
// replaced, zeroed or garbled, with bytes flipped, or copied alone in the middle of a checkpoint. None ends the
// process, none is read as another graph, and each that differs from what its last checkpoint left is refused in one
// sentence, with the file kept as it is.

#include <atomic>
#include <csignal>
#include <random>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/seal.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/damage_children.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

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
  if (long_run()) {
    for (std::size_t page = 0; page < pages; ++page) {
      add(fmt::format("page {} zeroed", page), page_of(whole, page, std::string(PAGE, '\0')));
    }
  }
  return samples;
}

TEST(Damage, AFileThatIsNotWholeIsRefusedInASentenceAndKeptAsItIs) {
  const std::string whole = lived_graph();
  const Path original = paths::home() / "original.db";
  files::replace(original, whole);
  const std::string as_it_was = outcome_of(run_child("DISABLED_ReadsAndWrites", original));
  ASSERT_THAT(as_it_was, testing::StartsWith(READ));

  const std::vector<Sample> samples = damaged_copies(whole, count(8, 100));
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
  const Child complete = run_child("DISABLED_CheckpointsUpToAKill", counted);
  ASSERT_EQ(complete.exit_code, 0) << complete.output;
  const std::uint64_t calls = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
  ASSERT_GT(calls, 10U);
  const std::string read_before = outcome_of(run_child("DISABLED_ReadsAndWrites", before));
  const std::string read_after = outcome_of(run_child("DISABLED_ReadsAndWrites", counted));
  ASSERT_THAT(read_before, testing::StartsWith(READ));
  ASSERT_THAT(read_after, testing::StartsWith(READ));
  ASSERT_NE(read_before, read_after);

  const std::uint64_t every = count(7, 1);
  std::atomic<int> refused = 0, refused_by_the_library = 0, as_before = 0, as_after = 0;
  on_threads((calls + every - 1) / every, [&](std::size_t index) {
    const std::uint64_t call = 1 + index * every;
    SCOPED_TRACE(fmt::format("copied before change {} of {}", call, calls));
    const Path graph = paths::data_folder() / fmt::format("killed_{}.db", call);
    files::replace(graph, whole);
    const Child died = run_child("DISABLED_CheckpointsUpToAKill", graph, call);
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
/// ROOT_PRESERVATION", "unordered_map::at", "bad optional access") nor as memory that ran out (a size read from a page
/// of 0xFF, "std::bad_alloc"), and the file is kept as it is. What a seal alone keeps out (a crash, another graph read)
/// is counted.
TEST(Damage, AFileWithNoSealThatTheLibraryFailsOnIsToldInTheSentenceAndKept) {
  const Path unsealed = paths::home() / "unsealed.db";
  files::replace(unsealed, lived_graph());
  {
    const int file = ::open(unsealed.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    seal::unseal(file);
    ::close(file);
  }
  const std::string whole = files::read(unsealed).value();
  const std::size_t pages = whole.size() / PAGE;
  const std::size_t every = count(7, 1);
  std::vector<std::size_t> zeroed;
  for (std::size_t page = 1; page < pages; page += every) zeroed.push_back(page);
  std::atomic<int> refused = 0, read = 0, ended = 0;
  on_threads(zeroed.size(), [&](std::size_t index) {
    // Zeros, and every other page bytes of 0xFF, whose sizes the library tried to allocate.
    const char filling = index % 2 == 0 ? '\0' : '\xff';
    SCOPED_TRACE(fmt::format("page {} {}", zeroed[index], filling == 0 ? "zeroed" : "of 0xFF"));
    std::string damaged = whole;
    damaged.replace(zeroed[index] * PAGE, PAGE, std::string(PAGE, filling));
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
  const Child complete = run_child("DISABLED_MakesAGraphUpToAKill", counted);
  ASSERT_EQ(complete.exit_code, 0) << complete.output;
  const std::uint64_t calls = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
  ASSERT_GT(calls, 2U);
  on_threads(calls, [&](std::size_t index) {
    const std::uint64_t call = index + 1;
    SCOPED_TRACE(fmt::format("killed at change {} of {}", call, calls));
    const Path graph = paths::data_folder() / fmt::format("made_{}.db", call);
    const Child died = run_child("DISABLED_MakesAGraphUpToAKill", graph, call);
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
  const Child died = run_child("DISABLED_CheckpointsUpToAKill", crashed, 1);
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
}  // namespace orrivane::test
