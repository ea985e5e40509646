#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "support/paths.h"

/// A graph file's seal: a digest of the file as its last checkpoint left it, kept at the end of its header page beside
/// the identity that the checkpoint drew for it. The library makes it in each checkpoint, before it applies any page,
/// and writes to the file only in a checkpoint: until a checkpoint applies its header page, every page that the file
/// had is as the seal says. A file that does not match its seal was copied while it was being written, cut short or
/// changed on the disk, and is refused before the library reads it: the library trusts what it reads and, where a page
/// is wrong, ends the process. Adding a column is the one statement that writes to the file outside a checkpoint, so
/// the seal is taken off before it.
///
/// A header page that the library of this build wrote says that it ends in a whole seal or in a whole record of none;
/// anything else there is damage. Files of earlier builds may end in whatever a buffer held: there a seal counts only
/// where it is whole and of the header's own checkpoint.
namespace orrivane::seal {

/// What a file that may be opened is, as far as its seal tells.
enum class Found {
  NO_FILE,     ///< There is none yet: the library makes it.
  WHOLE,       ///< It matches its seal.
  UNSEALED,    ///< It has none, as this build records: a column was added since its last checkpoint.
  EARLIER,     ///< Written by an earlier build, whose header page carries neither a seal nor a record of none: nothing
               ///< proves it whole until it is read whole (`read_apart::prove`) and sealed at its next checkpoint.
  RECOVERING,  ///< A checkpoint had applied its header when it was stopped: the library holds what it applies of the
               ///< shadow file, and the file that it leaves, to the seal that the shadow file carries.
};

/// The sentence with which a damaged file at `path` is refused; `why` says what is wrong with it.
std::string damaged(const Path& path, std::string_view why);

/// The same for a file that the library found not whole as it opened, recovered or read it.
std::string damaged_as_the_library_read_it(const Path& path);

/// Checks the file at `path` before it is opened, reading it whole unless this process found it whole before and
/// nothing has written to it since. Throws DamagedGraphError, changing nothing, for a file that is empty, is no
/// graph's, or does not match its seal.
Found check(const Path& path);

/// How the system describes a file: what changes with every write to it, by anyone.
struct Description {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;  ///< When its content or its description last changed.
  std::int64_t modified_ns = 0;

  bool operator==(const Description&) const = default;
};

/// The file open at `file` as the system describes it now. Throws std::system_error.
Description describe(int file);

/// The file at `path` as the system describes it now. Throws std::system_error.
Description describe(const Path& path);

/// Takes a file of an earlier build that was read whole, as the system described it before it was read, for one
/// found whole: this process opens it again without reading it while the system still describes it so.
void remember_as_read_whole(const Description& file);

/// Holds the file open at `file`, the graph at `path`, to its seal before a checkpoint writes to it: unless the system
/// still describes it as `known`, as it was when it was last found whole or sealed, it is read whole and checked. On
/// return `known` describes it. Throws DamagedGraphError, changing nothing, for a file that does not match its seal or
/// that an earlier build left unsealed and that changed since `known`,
/// and StorageError when it can't be read or `file` no longer names the file that `known` describes.
void hold_to_its_seal(int file, const Path& path, std::optional<Description>& known);

/// Takes the seal off the file open at `file`, where it has one, before a statement that may write to the file outside
/// a checkpoint; the next checkpoint seals it again, and meanwhile it opens as a file that has none. Throws
/// std::system_error, and then the file keeps its seal, when it can't write.
void unseal(int file);

}  // namespace orrivane::seal
