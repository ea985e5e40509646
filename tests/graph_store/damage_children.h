#pragma once

// The processes in which a damaged graph is opened, and how what each did is read: the library ends the process where
// a page is wrong, so each open of a file that may be damaged is made in a child of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>

#include "support/paths.h"

namespace orrivane::test {

inline constexpr std::size_t PAGE = 4096;
inline constexpr std::string_view REFUSED = "refused: ";
inline constexpr std::string_view READ = "read ";
inline constexpr std::string_view THE_LIBRARY_MET_IT = "the graph's library could not read it";
/// How the store tells in its log what the process that read a file of an earlier build apart held at most.
inline constexpr std::string_view READER_HELD = "of an earlier build, held at most ";

/// What a child is given by `--damage-job=`: the graph, the file change to be killed at, for the child that damages a
/// graph while it is open the page to zero and whether to write a Leaf before the checkpoint, and for the child that
/// checkpoints up to a kill how many Leaves it writes first.
struct DamageJob {
  Path graph;
  std::uint64_t call = 0;
  std::optional<std::size_t> page;
  bool write = false;
  int leaves = 20;
};

/// How a child ended. One that outlived its time was killed, and `hung` is set.
struct Child {
  int exit_code = 0;
  std::string output;
  bool hung = false;
  /// The most resident memory that it held, in kB.
  std::uint64_t peak_kb = 0;
};

/// Runs the child test `DamageChild.<test>` on `graph`, killed after 120 s.
Child run_child(std::string_view test, const Path& graph, std::uint64_t call = 0, const DamageJob& more = {});

/// What a child that read said, "read ..." or "refused: ...", or how it ended.
std::string outcome_of(const Child& child);

/// A graph that has lived: Leaves wired, unwired, deleted and wired again, with hinderings and sub-tasks, merged into
/// its file by a checkpoint. Its file's bytes.
std::string lived_graph(int leaves = 200);

/// Calls `work` with each index below `count`, on three threads.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& work);

/// How a damaged file is told: named damaged, with how to put a backup back, and none of the library's own words.
testing::Matcher<const std::string&> told_as_damaged(const Path& graph);

/// How a file that differs from its seal is refused: told as damaged, and found so before the library read any of it.
testing::Matcher<const std::string&> refused_as_damaged(const Path& graph);

}  // namespace orrivane::test
