#pragma once

#include <cstdint>

/// The calls by which a process changes its files (writes, syncs, truncations, renames and removals), counted in this
/// program, whose own definitions of them stand in front of the C library's for every library it loads. Armed, it
/// kills the process with SIGKILL at a chosen call, before the call is made: a write or a checkpoint can so be
/// stopped at each of its own steps, in order. Unarmed, each call goes straight through.
namespace orrivane::test::file_changes {

/// Kills the process at the `call`-th such call from now, counting from 1.
void kill_at(std::uint64_t call);

/// How many such calls were made since the last `kill_at`.
std::uint64_t made();

}  // namespace orrivane::test::file_changes
