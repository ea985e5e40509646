#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// The calls by which a process changes its files (writes, syncs, truncations, renames and removals), counted in this
/// program, whose own definitions of them stand in front of the C library's for every library it loads. Armed, it
/// kills the process with SIGKILL at a chosen call, before the call is made, or fails that one call: a write or a
/// checkpoint can so be stopped, or made to fail, at each of its own steps, in order. Unarmed, each call goes straight
/// through.
namespace orrivane::test::file_changes {

/// Kills the process at the `call`-th such call from now, counting from 1.
void kill_at(std::uint64_t call);

/// How the call that `fail_at` names fails.
enum class Failure {
  NO_SPACE,       ///< The disk is full (ENOSPC).
  IO_ERROR,       ///< The device failed (EIO).
  OUT_OF_MEMORY,  ///< Memory ran out on the way: a write or a sync throws std::bad_alloc; a call that the C library
                  ///< declares as never throwing fails with ENOMEM instead.
};

/// Fails the `call`-th such call from now, counting from 1, without making it; every other call goes through.
/// `meanwhile`, when given, runs at the failing call, on the thread that makes it, before it fails: what holds the
/// thread's locks then.
void fail_at(std::uint64_t call, Failure how, std::function<void()> meanwhile = nullptr);

/// Runs `then` at the `call`-th such call from now, counting from 1, on the thread that makes it, and then makes the
/// call: what another program does to the files at that moment. The calls that `then` makes are not counted.
void meanwhile_at(std::uint64_t call, std::function<void()> then);

/// Counts, kills and fails only the calls on files whose paths begin with `prefix` (a graph's path, for the graph and
/// the files beside it), from the next `kill_at` or `fail_at` on; an empty prefix counts every call again.
void only_on(std::string prefix);

/// How many such calls were made since the last `kill_at`.
std::uint64_t made();

}  // namespace orrivane::test::file_changes
