#pragma once

#include <cstdint>
#include <functional>

#include "support/paths.h"

/// A file that an earlier build left carries no seal, and nothing proves it whole: where one of its pages is wrong, the
/// library may end the process that reads it, loop or grow without end. So before it is opened it is read whole, every
/// table and index and its log replayed, in a process of its own (the reader, a program beside the store's others) and
/// on a copy made beside it, so that the file itself is kept as it is whatever the reader meets. Only a file that the
/// reader read to its end is opened; its next checkpoint seals it.
namespace orrivane::read_apart {

/// The reader's name, in the folder of the running program.
inline constexpr const char* READER = "orrivane_graph_reader";

/// What the reader says by its exit status. Any other status, a signal or a kill is a file that it could not read.
enum Status : int {
  READ_WHOLE = 0,
  NOT_READ = 1,
  NOT_ITS_LOG = 3,  ///< The library refused the file and its log as a pair (a backup put back), reading neither.
  NO_ROOM = 4,      ///< The copy's folder could not be written.
  AT_ODDS = 5,      ///< Read whole, the file's parts disagree with each other or with what it records of them.
};

/// Reads the graph at `path`, a file of an earlier build, with its log and its shadow file, whole in the reader, with a
/// buffer pool of `pool` bytes. Returns once it was read whole, or once the library refused it and its log as a pair,
/// which the store's own open then tells. Throws DamagedGraphError when the reader ended, failed, outran its time or
/// its memory, and StorageError when the copy could not be made or read for want of room, or the file changed while it
/// was read; the files are kept as they are.
void prove(const Path& path, std::uint64_t pool);

/// The reader's work on the copy at `path`: opens it with a pool of `pool` bytes, within `memory` bytes beside the
/// space that the library reserves for its pages, and reads it whole. Its exit status. `meanwhile`, where given, runs
/// once the copy is open, within the same limits, before it is read: the tests' way of making a reader that hangs or
/// grows.
int read_whole(const Path& path, std::uint64_t pool, std::uint64_t memory, const std::function<void()>& meanwhile = {});

}  // namespace orrivane::read_apart
