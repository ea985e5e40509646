// The digests of a graph's pages: a checkpoint digests only the pages that it writes, the digests kept beside the file
// count only where they make its seal, and every page that the library reads from the disk is held to its digest, so
// that a page changed there is refused wherever it is read, and the library answers the next statement.

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "graph_store/seal.h"
#include "graph_store/upsert.h"
#include "lbug.hpp"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/damage_children.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace orrivane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr std::size_t SEAL_AT = PAGE - 64;
/// Where the digests' file names the seal that it belongs to, after its tag.
constexpr std::size_t SEAL_NAMED_AT = 8;
constexpr std::string_view NOT_AS_SEALED = "the pages are not as the checkpoint that sealed them left them";

/// The bytes that this process has read from files so far, as the system counts them.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("the system does not count this process's reads");
}

void write_at(const Path& path, std::size_t at, std::string_view bytes) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  ::close(file);
}

/// Whether the digests beside the graph at `path` name the seal that its file holds.
bool digests_name_the_seal_of(const Path& path) {
  const std::optional<std::string> file = files::read(path);
  const std::optional<std::string> digests = files::read(page_digests_path_of(path));
  return file && digests && file->size() >= PAGE && digests->size() > SEAL_NAMED_AT + 64 &&
         digests->substr(SEAL_NAMED_AT, 64) == file->substr(SEAL_AT, 64);
}

/// The file with a seal of `tag` put in its header page, for a file of `size` bytes whose pages past the header page
/// are digested as `digests` (`length` bytes), as the library seals a file.
std::string sealed_as(std::string file, std::string_view tag, std::uint64_t size, const void* digests,
                      std::size_t length) {
  struct Kept {
    std::array<char, 8> tag;
    std::uint64_t sequence, identity, size, digest_high, digest_low, unused, check;
  };
  XXH3_state_t* const state = XXH3_createState();
  XXH3_128bits_reset(state);
  XXH3_128bits_update(state, &size, sizeof size);
  XXH3_128bits_update(state, file.data(), SEAL_AT);
  XXH3_128bits_update(state, digests, length);
  const XXH128_hash_t digest = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  Kept kept{};
  std::memcpy(&kept, file.data() + SEAL_AT, sizeof kept);
  std::memcpy(kept.tag.data(), tag.data(), kept.tag.size());
  kept.size = size;
  kept.digest_high = digest.high64;
  kept.digest_low = digest.low64;
  kept.check = XXH3_64bits(&kept, offsetof(Kept, check));
  std::memcpy(file.data() + SEAL_AT, &kept, sizeof kept);
  return file;
}

/// The size that the seal in the header page of `file` gives it.
std::uint64_t sealed_size_of(const std::string& file) {
  std::uint64_t size = 0;
  std::memcpy(&size, file.data() + SEAL_AT + 8 + 2 * sizeof(std::uint64_t), sizeof size);
  return size;
}

/// The file sealed as the build before sealed it: the digest of its bytes in up to four parts of a MB or more.
std::string sealed_in_parts(const std::string& file) {
  const std::uint64_t size = sealed_size_of(file);
  const std::uint64_t pages = size - PAGE;
  const std::uint64_t parts = std::clamp<std::uint64_t>(pages >> 20, 1, 4);
  std::vector<XXH128_hash_t> digests;
  for (std::uint64_t part = 0; part < parts; ++part) {
    const std::uint64_t begin = PAGE + pages * part / parts;
    digests.push_back(XXH3_128bits(file.data() + begin, PAGE + pages * (part + 1) / parts - begin));
  }
  return sealed_as(file, "OrvSeal2", size, digests.data(), digests.size() * sizeof(XXH128_hash_t));
}

/// Checkpoints what `connection` has written to the file at `path`, with `arm` armed at the checkpoint's changes of
/// that file: whether the checkpoint succeeded, and how many changes of the file it made.
std::pair<bool, std::uint64_t> checkpoint_armed(lbug::main::Connection& connection, const Path& path,
                                                const std::function<void()>& arm) {
  file_changes::only_on(path.string());
  arm();
  const bool checkpointed = connection.query("CHECKPOINT")->isSuccess();
  const std::uint64_t made = file_changes::made();
  file_changes::kill_at(0);
  file_changes::only_on("");
  return {checkpointed, made};
}

/// A file that the build before sealed opens as whole, and its next checkpoint seals it with its pages' digests; one
/// page of it changed is refused.
TEST(PageDigests, AFileSealedInPartsOpensAndItsNextCheckpointSealsItsPages) {
  const Path path = paths::home() / "sealed_in_parts.db";
  files::replace(path, sealed_in_parts(lived_graph(400)));
  ASSERT_GT(fs::file_size(path), 2U << 20) << "the file is too small to be sealed in several parts";
  EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
  const Path damaged = paths::home() / "sealed_in_parts_damaged.db";
  std::string bytes = files::read(path).value();
  bytes.replace(bytes.size() / PAGE / 2 * PAGE, PAGE, PAGE, '\0');
  files::replace(damaged, bytes);
  EXPECT_THROW(seal::check(damaged), DamagedGraphError);
  {
    const KuzuDriver driver(path);
    const auto count = [&] { return driver.conn().execute("MATCH (p:Project) RETURN count(p) AS n").count("n"); };
    const std::int64_t leaves = count();
    EXPECT_GT(leaves, 300);
    upsert_node(driver.conn(), "Project", "after_the_seal_in_parts", {{"name", "after"}});
    driver.conn().checkpoint();
    EXPECT_EQ(files::read(path)->substr(SEAL_AT, 8), "OrvSeal3");
    EXPECT_TRUE(digests_name_the_seal_of(path));
    EXPECT_EQ(count(), leaves + 1);
  }
  const Child reopened = run_child("DISABLED_ReadsAndWrites", path);
  EXPECT_EQ(outcome_of(reopened).substr(0, READ.size()), READ) << reopened.output;
}

/// On a graph of thousands of Leaves, a checkpoint of one more reads about the pages that it writes, where a seal of
/// the whole file read the whole file at each.
TEST(PageDigests, ACheckpointOfOneLeafReadsThePagesThatItWritesNotTheFile) {
  const Graph graph("many_leaves");
  const std::string description = text::repeat("what this Leaf is for, said at length; ", 20);
  for (int batch = 0; batch < 8; ++batch) {
    graph.conn().execute(
        "UNWIND range($from, $from + 499) AS i CREATE (:Project {id: 'leaf_' + string(i), name: 'a Leaf of the "
        "many', desc_text: $description + string(i), status: 'ACTIVE'})",
        {{"from", batch * 500}, {"description", description}});
    graph.conn().checkpoint();
  }
  const Path path = graph.driver().db_path();
  const std::uintmax_t file_size = fs::file_size(path);
  ASSERT_GT(file_size, 4U << 20) << "the graph is too small to tell a whole read from the pages written";
  RecordProperty("file_bytes", std::to_string(file_size));
  for (int leaf = 0; leaf < 3; ++leaf) {
    upsert_node(graph.conn(), "Project", fmt::format("one_more_{}", leaf), {{"name", "one more"}});
    const std::uint64_t before = bytes_read();
    graph.conn().checkpoint();
    const std::uint64_t read = bytes_read() - before;
    EXPECT_LT(read, file_size / 8) << "a checkpoint of one Leaf read " << read << " bytes of a file of " << file_size;
    RecordProperty(fmt::format("bytes_read_{}", leaf), std::to_string(read));
  }
  EXPECT_TRUE(digests_name_the_seal_of(path));
  graph.conn().while_closed([] {});
  EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
  EXPECT_EQ(graph.count("(:Project)"), 4003);
}

/// The digests kept beside the file are only an accelerator: missing, another checkpoint's, cut short, with a page of
/// them zeroed or another graph's, the graph reads as it was after one whole read, and they are made anew.
TEST(PageDigests, DigestsBesideTheFileThatDoNotMakeItsSealAreMadeAnew) {
  const Path original = paths::home() / "digests_original.db";
  const Path other = paths::home() / "digests_other.db";
  files::replace(other, lived_graph(40));
  const Child others = run_child("DISABLED_ReadsAndWrites", other);
  ASSERT_EQ(outcome_of(others).substr(0, READ.size()), READ) << others.output;
  const std::string others_digests = files::read(page_digests_path_of(other)).value();
  files::replace(original, lived_graph(120));
  // Opened once, the file has its digests beside it; then a checkpoint of another Leaf seals it anew.
  const Child first = run_child("DISABLED_ReadsAndWrites", original);
  ASSERT_EQ(outcome_of(first).substr(0, READ.size()), READ) << first.output;
  const std::string stale = files::read(page_digests_path_of(original)).value();
  ASSERT_TRUE(digests_name_the_seal_of(original));
  ASSERT_EQ(outcome_of(run_child("DISABLED_ReadsAndWrites", original)).substr(0, READ.size()), READ);
  const std::string file = files::read(original).value();
  const std::string digests = files::read(page_digests_path_of(original)).value();
  ASSERT_TRUE(digests_name_the_seal_of(original));
  ASSERT_NE(stale, digests);
  const Path reference = paths::home() / "digests_reference.db";
  files::replace(reference, file);
  files::replace(page_digests_path_of(reference), digests);
  const std::string read_whole = outcome_of(run_child("DISABLED_ReadsAndWrites", reference));
  ASSERT_EQ(read_whole.substr(0, READ.size()), READ);

  std::string zeroed_page = digests;
  zeroed_page.replace(digests.size() / 2, 64, 64, '\0');
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> states{
      {"missing", std::nullopt},
      {"another checkpoint's", stale},
      {"cut short", digests.substr(0, digests.size() - 8)},
      {"cut to its seal", digests.substr(0, SEAL_NAMED_AT + 64)},
      {"with a part zeroed", zeroed_page},
      {"another graph's", others_digests},
      {"empty", std::string()},
  };
  for (const auto& [state, content] : states) {
    SCOPED_TRACE(state);
    const Path graph = paths::home() / fmt::format("digests_{}.db", text::replace(state, " ", "_"));
    files::replace(graph, file);
    if (content) files::replace(page_digests_path_of(graph), *content);
    const Child child = run_child("DISABLED_ReadsAndWrites", graph);
    EXPECT_EQ(outcome_of(child), read_whole) << text::last(child.output, 2000);
    EXPECT_TRUE(digests_name_the_seal_of(graph)) << "the digests were not made anew";
  }
}

/// A database of the library's own whose pages are zeroed on the disk while it is open, with a write in its log: each
/// statement that reads one is refused as not as sealed, the library answers the next one within a time, and the
/// checkpoint that reads one fails with the log kept.
TEST(PageDigests, APageChangedOnTheDiskIsRefusedWhereverTheLibraryReadsItAndTheNextStatementIsAnswered) {
  const Path path = paths::home() / "zeroed_while_open.db";
  lbug::main::SystemConfig config(16ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  {
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    ASSERT_TRUE(connection.query("CREATE NODE TABLE N(id STRING, text STRING, PRIMARY KEY(id))")->isSuccess());
    ASSERT_TRUE(connection
                    .query("UNWIND range(1, 20000) AS i CREATE (:N {id: 'n' + string(i), text: 'text of ' + "
                           "string(i) + ' long enough to fill some pages of the file'})")
                    ->isSuccess());
    ASSERT_TRUE(connection.query("CHECKPOINT")->isSuccess());
  }
  lbug::main::Database database(path.string(), config);
  lbug::main::Connection connection(&database);
  ASSERT_TRUE(connection.query("CREATE (:N {id: 'after', text: 'written before the damage'})")->isSuccess());
  const std::uintmax_t size = fs::file_size(path);
  for (std::size_t at = PAGE; at < size; at += PAGE) write_at(path, at, std::string(PAGE, '\0'));
  // A page that fails its digest would leave the buffer pool's page locked, and the next read of it spin for ever.
  const auto answer = [&](const std::string& cypher) {
    auto answering = std::async(std::launch::async, [&] {
      const auto result = connection.query(cypher);
      return result->isSuccess() ? std::string("ok") : result->getErrorMessage();
    });
    if (answering.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the library did not answer " << cypher;
      std::_Exit(1);
    }
    return answering.get();
  };
  for (int round = 0; round < 3; ++round) {
    EXPECT_THAT(answer("MATCH (n:N) RETURN sum(size(n.text))"), HasSubstr(NOT_AS_SEALED)) << "round " << round;
  }
  EXPECT_THAT(answer("CHECKPOINT"), HasSubstr(NOT_AS_SEALED));
  EXPECT_GT(fs::file_size(log_path_of(path)), 0U) << "the write left the log";
  EXPECT_THAT(answer("MATCH (n:N) RETURN count(n.text)"), HasSubstr(NOT_AS_SEALED));
}

/// The pages of a file's catalog and of its metadata, which the library reads as it opens the file past its buffer
/// pool, are held to their digests as every other page is: a byte of one of them changed once the digests beside the
/// file were found to make its seal, as by another program between the store's check of the file and the library's
/// open, is refused there, before anything is read from it.
TEST(PageDigests, AChangedPageOfTheCatalogOrOfTheMetadataIsRefusedAsTheLibraryOpensTheFile) {
  const Path path = paths::home() / "catalog_checked.db";
  files::replace(path, lived_graph(40));
  ASSERT_EQ(outcome_of(run_child("DISABLED_ReadsAndWrites", path)).substr(0, READ.size()), READ);
  ASSERT_TRUE(digests_name_the_seal_of(path));
  const std::string file = files::read(path).value();
  const std::string digests = files::read(page_digests_path_of(path)).value();
  // The header names the first page and the count of pages of the catalog, then of the metadata, after the file's
  // tag and the library's version. The metadata may end in a page of zeros that it was given and did not fill, which
  // nothing reads.
  const auto field = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, sizeof value);
    return static_cast<std::size_t>(value);
  };
  std::vector<std::pair<std::string, std::size_t>> pages;
  for (const auto& [part, at] : {std::pair{"catalog", 12}, {"metadata", 20}}) {
    ASSERT_GT(field(at + 4), 0U) << part;
    for (std::size_t page = field(at); page < field(at) + field(at + 4); ++page) {
      ASSERT_LT((page + 1) * PAGE, file.size() + 1) << part;
      if (file.substr(page * PAGE, PAGE) == std::string(PAGE, '\0')) continue;
      pages.emplace_back(fmt::format("{} page {}", part, page), page);
    }
  }
  lbug::main::SystemConfig config(16ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  const Path copy = paths::home() / "catalog_checked_copy.db";
  const auto open_with = [&](const std::string& bytes) -> std::string {
    files::replace(copy, bytes);
    files::replace(page_digests_path_of(copy), digests);
    try {
      lbug::main::Database database(copy.string(), config);
      lbug::main::Connection connection(&database);
      const auto result = connection.query("MATCH (p:Project) RETURN count(p)");
      return result->isSuccess() ? "read" : result->getErrorMessage();
    } catch (const std::exception& error) {
      return error.what();
    }
  };
  ASSERT_EQ(open_with(file), "read");
  ASSERT_GT(pages.size(), 2U);
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    for (const std::size_t at : {std::size_t{0}, PAGE / 2, PAGE - 1}) {
      std::string changed = file;
      changed[page * PAGE + at] = static_cast<char>(changed[page * PAGE + at] ^ 0x20);
      EXPECT_THAT(open_with(changed), HasSubstr(NOT_AS_SEALED)) << "byte " << at;
    }
  }
}

/// A column of flags, or of values some of which are missing, is written in part of a page: a checkpoint that adds
/// such pages past the file's end, whose last byte another program changes before each later file change of the
/// checkpoint, leaves a file whose seal describes the bytes written, so a change that stays in it is refused, never
/// sealed in.
TEST(PageDigests, WhatACheckpointWritesInPartPastTheFileEndIsSealedAsWritten) {
  lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  const auto rows = [](int from) {
    return fmt::format(
        "UNWIND range({}, {}) AS i CREATE (:N {{id: 'n' + string(i), flag: i % 3 = 0, note: CASE WHEN i % 5 = 0 THEN "
        "'noted' ELSE NULL END}})",
        from, from + 2999);
  };
  const Path sealed = paths::home() / "in_part.db";
  {
    lbug::main::Database database(sealed.string(), config);
    lbug::main::Connection connection(&database);
    ASSERT_TRUE(
        connection.query("CREATE NODE TABLE N(id STRING, flag BOOL, note STRING, PRIMARY KEY(id))")->isSuccess());
    ASSERT_TRUE(connection.query(rows(0))->isSuccess());
    ASSERT_TRUE(connection.query("CHECKPOINT")->isSuccess());
  }
  const std::string before = files::read(sealed).value();
  // Writes more rows and checkpoints them, with `meanwhile` armed at the checkpoint's file changes.
  const auto checkpoint_more = [&](const Path& path, const std::function<void()>& arm) {
    files::replace(path, before);
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    EXPECT_TRUE(connection.query(rows(3000))->isSuccess());
    return checkpoint_armed(connection, path, arm);
  };
  const auto [checkpointed, changes] =
      checkpoint_more(paths::home() / "in_part_counted.db", [] { file_changes::kill_at(0); });
  ASSERT_TRUE(checkpointed);
  ASSERT_GT(changes, 5U);
  std::vector<std::string> sealed_in;
  int stayed = 0;
  for (std::uint64_t call = 1; call <= changes; ++call) {
    const Path path = paths::home() / fmt::format("in_part_{}.db", call);
    std::optional<std::pair<std::uintmax_t, char>> changed;
    checkpoint_more(path, [&] {
      file_changes::meanwhile_at(call, [&] {
        const std::string file = files::read(path).value_or("");
        if (file.size() <= before.size()) return;
        changed.emplace(file.size() - 1, static_cast<char>(file.back() ^ 0x5a));
        write_at(path, changed->first, std::string(1, changed->second));
      });
    });
    const std::string left = files::read(path).value();
    if (!changed || changed->first >= left.size() || left[changed->first] != changed->second) continue;
    ++stayed;
    try {
      if (seal::check(path) == seal::Found::WHOLE) sealed_in.push_back(fmt::format("before change {}", call));
    } catch (const DamagedGraphError&) {
    }
  }
  EXPECT_GT(stayed, 0) << "no change stayed in the file, so none was tried against the seal";
  EXPECT_THAT(sealed_in, testing::IsEmpty()) << "a change sealed in, of " << stayed << " that stayed";
}

/// The file cut to `size` bytes and sealed anew as the library seals a file whose last page it wrote in part.
std::string cut_and_sealed(std::string file, std::uint64_t size) {
  file.resize(size);
  std::vector<std::uint64_t> digests;
  for (std::uint64_t at = PAGE; at < size; at += PAGE) {
    digests.push_back(XXH3_64bits(file.data() + at, std::min<std::uint64_t>(PAGE, size - at)));
  }
  return sealed_as(file, std::string_view(file).substr(SEAL_AT, 8), size, digests.data(),
                   digests.size() * sizeof(std::uint64_t));
}

/// A file whose last page its seal cuts short, as a build that wrote a page in part at the file's end left it: a
/// checkpoint that grows the file past it seals that page as its old bytes and the zeros that the file now reads past
/// them, and a byte of its old part that another program changes before each of the checkpoint's file changes is
/// refused, never sealed in.
TEST(PageDigests, ALastPageThatTheOldSizeCutShortKeepsItsOldBytesHeldToTheirDigest) {
  const std::string whole = lived_graph(120);
  // The last page but its last byte, which is zero and read by nothing.
  const std::uint64_t end = whole.size() - 1;
  ASSERT_EQ(whole.back(), '\0');
  const std::string cut = cut_and_sealed(whole, end);
  lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  // Checkpoints one more Leaf on a copy of the cut file, with `arm` armed at the checkpoint's file changes.
  const auto grow = [&](const Path& path, const std::function<void()>& arm) {
    files::replace(path, cut);
    EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    EXPECT_TRUE(connection.query("CREATE (:Project {id: 'grown', name: 'a Leaf past the cut'})")->isSuccess());
    return checkpoint_armed(connection, path, arm);
  };
  const Path grown = paths::home() / "cut_short.db";
  const auto [checkpointed, changes] = grow(grown, [] { file_changes::kill_at(0); });
  ASSERT_TRUE(checkpointed);
  ASSERT_GT(fs::file_size(grown), end);
  EXPECT_EQ(seal::check(grown), seal::Found::WHOLE);
  std::vector<std::string> sealed_in;
  int stayed = 0;
  for (std::uint64_t call = 1; call <= changes; ++call) {
    const Path path = paths::home() / fmt::format("cut_short_{}.db", call);
    const char changed = static_cast<char>(cut[end - 1] ^ 0x5a);
    grow(path, [&] { file_changes::meanwhile_at(call, [&] { write_at(path, end - 1, std::string(1, changed)); }); });
    if (files::read(path).value()[end - 1] != changed) continue;
    ++stayed;
    try {
      if (seal::check(path) == seal::Found::WHOLE) sealed_in.push_back(fmt::format("before change {}", call));
    } catch (const DamagedGraphError&) {
    }
  }
  EXPECT_GT(stayed, 0);
  EXPECT_THAT(sealed_in, testing::IsEmpty()) << "a change sealed in, of " << stayed << " that stayed";
}

/// A checkpoint killed once it had applied its header page, and finished from its shadow file by the next open: the
/// read that held what it applied to the seal leaves the digests of the pages beside the file, so that every page read
/// from then on is checked, before any checkpoint writes them anew.
TEST(PageDigests, APageReadAfterARecoveryFromTheShadowFileIsHeldToItsDigest) {
  const Path path = paths::home() / "recovered.db";
  const std::string before = lived_graph(200);
  files::replace(path, before);
  const Child complete = run_child("DISABLED_CheckpointsUpToAKill", path);
  ASSERT_EQ(complete.exit_code, 0) << complete.output;
  const std::uint64_t changes = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
  std::optional<std::uint64_t> recovering;
  for (std::uint64_t call = changes; call > 0 && !recovering; --call) {
    for (const Path& file : {path, log_path_of(path), shadow_path_of(path), page_digests_path_of(path)})
      fs::remove(file);
    files::replace(path, before);
    run_child("DISABLED_CheckpointsUpToAKill", path, call);
    // Killed as it applied its pages: before it kept their digests.
    if (seal::check(path) == seal::Found::RECOVERING && !digests_name_the_seal_of(path)) recovering = call;
  }
  ASSERT_TRUE(recovering) << "no kill left a checkpoint that had applied its header page and no more";
  lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  lbug::main::Database database(path.string(), config);
  lbug::main::Connection connection(&database);
  EXPECT_FALSE(fs::exists(shadow_path_of(path))) << "the recovery did not finish from the shadow file";
  EXPECT_TRUE(digests_name_the_seal_of(path)) << "killed at change " << *recovering;
  const std::uintmax_t size = fs::file_size(path);
  for (std::size_t at = PAGE; at < size; at += PAGE) write_at(path, at, std::string(PAGE, '\0'));
  const auto result = connection.query("MATCH (p:Project) RETURN sum(size(p.desc_text))");
  EXPECT_THAT(result->isSuccess() ? std::string("read") : result->getErrorMessage(), HasSubstr(NOT_AS_SEALED));
}

/// The digests beside a graph have one writer, the library, which both a first open and a checkpoint call: each is
/// written under a name of its own and renamed into place, so that a reader sees one whole write or the one before,
/// never a file cut short or a mixture, even as two first opens of other graphs and a graph's checkpoints race, and
/// each is its owner's alone, as the graph's own file is.
TEST(PageDigests, TheDigestsBesideAGraphAreWrittenWholeByOneWriterForItsOwnerAlone) {
  const std::string lived = lived_graph(120);
  const Graph written("written_while_others_open");
  const Path written_path = written.driver().db_path();
  written.conn().checkpoint();
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0, seen = 0;
  std::jthread reader([&] {
    while (!done) {
      const std::optional<std::string> digests = files::read(page_digests_path_of(written_path));
      if (!digests) continue;
      ++seen;
      constexpr std::size_t COUNT_AT = SEAL_NAMED_AT + 64 + 8;
      std::uint64_t count = 0;
      if (digests->size() >= COUNT_AT + 8) std::memcpy(&count, digests->data() + COUNT_AT, 8);
      if (digests->size() < COUNT_AT + 8 || digests->size() != COUNT_AT + 8 + count * 8) ++torn;
    }
  });
  std::vector<Path> graphs{written_path};
  std::mutex mutex;
  std::vector<std::jthread> openers;
  for (const char* which : {"a", "b"}) {
    openers.emplace_back([&, which] {
      for (int round = 0; round < 10; ++round) {
        const Path path = paths::home() / fmt::format("first_opened_{}_{}.db", which, round);
        files::replace(path, lived);
        EXPECT_EQ(seal::check(path), seal::Found::WHOLE);
        const std::lock_guard held(mutex);
        graphs.push_back(path);
      }
    });
  }
  for (int leaf = 0; leaf < 15; ++leaf) {
    upsert_node(written.conn(), "Project", fmt::format("racing_{}", leaf), {{"name", "written as others open"}});
    written.conn().checkpoint();
  }
  openers.clear();
  done = true;
  reader.join();
  EXPECT_GT(seen, 0);
  EXPECT_EQ(torn, 0) << "a reader saw the digests cut short, of " << seen << " reads";
  for (const Path& path : graphs) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_TRUE(digests_name_the_seal_of(path));
    EXPECT_EQ(fs::status(page_digests_path_of(path)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
      EXPECT_FALSE(text::contains(entry.path().filename().string(), ".pages.")) << "left " << entry.path();
    }
  }
}

/// A kill between the making of a graph's digests and their putting in place leaves the hidden file that they were
/// written to: the graph's next open removes it, and so does its deletion, and nothing of another graph's or of
/// another name is taken with it.
TEST(PageDigests, WhatAKillLeftOfAWriteOfTheDigestsGoesAtTheNextOpenAndAtTheDeletion) {
  const Path path = paths::home() / "left_by_a_kill.db";
  files::replace(path, lived_graph(40));
  const Path folder = path.parent_path();
  const std::vector<std::string> unfinished{".left_by_a_kill.db.pages.Ab3dE9", ".left_by_a_kill.db.pages.000000"};
  const std::vector<std::string> others{".other.db.pages.Ab3dE9", ".left_by_a_kill.db.pages.kept_by_hand",
                                        "left_by_a_kill.db.pages.Ab3dE9", ".left_by_a_kill.db.Ab3dE9"};
  const auto leave = [&] {
    for (const std::string& name : unfinished) files::replace(folder / name, "digests cut short");
  };
  for (const std::string& name : others) files::replace(folder / name, "not the library's");
  const auto remaining = [&](const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
      if (fs::exists(folder / name)) found.push_back(name);
    }
    return found;
  };

  leave();
  {
    const KuzuDriver driver(path);
    EXPECT_THAT(remaining(unfinished), testing::IsEmpty()) << "the open left them";
    upsert_node(driver.conn(), "Project", "after_the_kill", {{"name", "written after the kill"}});
    driver.conn().checkpoint();
  }
  EXPECT_TRUE(digests_name_the_seal_of(path));
  leave();
  EXPECT_TRUE(delete_database(path));
  EXPECT_THAT(remaining(unfinished), testing::IsEmpty()) << "the deletion left them";
  EXPECT_EQ(remaining(others), others);
}

}  // namespace
}  // namespace orrivane::test
