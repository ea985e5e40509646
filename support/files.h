#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/paths.h"

/// Small files that are read and written whole. Failures are std::system_error and name the file.
namespace orrivane::files {

/// Nothing when there is no such file. A file that is there and can't be read is an error.
std::optional<std::string> read(const Path& path);

/// Creates the folder and those above it that are missing, each open to its owner only, so that not even the names of
/// the files inside can be read by others.
void create_folders(const Path& folder);

/// Replaces the file, creating it and its folder as needed, readable by its owner only. A reader, or the next start
/// after a crash, finds the old content or the new, never a mix; on return the new is on disk.
void replace(const Path& path, std::string_view content);

/// Adds to the end of the file under its lock, creating it, but not its folder, readable by its owner only. On return
/// the addition is on disk.
void append(const Path& path, std::string_view content);

/// One file's lock within this process, under any spelling of its path. Hold it across a read, a change and the
/// `replace`, so that no other thread's change is lost. A thread may take it again while holding it.
class [[nodiscard]] Lock {
 public:
  explicit Lock(const Path& path);

 private:
  std::shared_ptr<std::recursive_mutex> mutex_;
  std::lock_guard<std::recursive_mutex> held_;
};

}  // namespace orrivane::files
