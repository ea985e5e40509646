#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph_store/database.h"

/// A graph file's seal: a digest of the file as its last checkpoint left it, kept at the end of its header page beside
/// the identity that the checkpoint drew for it. The library writes to the file only in a checkpoint, so a file that
/// does not match its seal was copied while it was being written, cut short or changed on the disk, and is refused
/// before the library reads it: the library trusts what it reads and, where a page is wrong, ends the process. Adding a
/// column is the one statement that writes to the file outside a checkpoint, so the seal is taken off before it.
namespace orrivane::seal {

/// What a file that may be opened is, as far as its seal tells.
enum class Found {
  NO_FILE,     ///< There is none yet: the library makes it.
  WHOLE,       ///< It matches its seal.
  UNSEALED,    ///< It has none: written by an earlier build, or a kill came between a checkpoint and its seal.
  RECOVERING,  ///< A checkpoint was stopped, and its shadow file is replayed first: the open seals what that leaves.
};

/// The sentence with which a damaged file at `path` is refused; `why` says what is wrong with it.
std::string damaged(const Path& path, std::string_view why);

/// The same for a file that the library found not whole as it opened, recovered or read it.
std::string damaged_as_the_library_read_it(const Path& path);

/// Checks the file at `path` before it is opened, reading it whole unless this process found it whole before and
/// nothing has written to it since. Throws DamagedGraphError, changing nothing, for a file that is empty, is no
/// graph's, or does not match its seal.
Found check(const Path& path);

/// The identity that the last checkpoint drew for the file open at `file`, 0 before its first checkpoint or when the
/// header page keeps none.
std::uint64_t checkpoint_identity(int file);

/// Seals the file open at `file` as it is now, which must be as a checkpoint left it. Does nothing to a header page
/// that keeps no identity. Throws std::system_error when it can't read or write.
void seal(int file);

/// Takes the seal off the file open at `file`, where it has one, before a statement that may write to the file outside
/// a checkpoint; the next checkpoint seals it again, and meanwhile it opens as a file that has none. Throws
/// std::system_error, and then the file keeps its seal, when it can't write.
void unseal(int file);

}  // namespace orrivane::seal
