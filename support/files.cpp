#include "support/files.h"

#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orrivane::files {
namespace {

/// An open file. Each operation does its whole job or throws.
class File {
 public:
  /// For a file that may well be missing, which is then no failure but a file that isn't open.
  struct IfPresent {};

  File(Path path, int flags) : path_(std::move(path)) {
    descriptor_ = static_cast<int>(call("open", [&] { return ::open(path_.c_str(), flags | O_CLOEXEC, 0600); }));
  }
  File(Path path, int flags, IfPresent) : path_(std::move(path)) {
    // Asked at the call, not by an exception: a page reads some side file that isn't there on nearly every request.
    descriptor_ = static_cast<int>(call("open", [&] {
      const int opened = ::open(path_.c_str(), flags | O_CLOEXEC, 0600);
      return opened < 0 && errno == ENOENT ? MISSING : opened;
    }));
  }
  ~File() {
    if (is_open()) ::close(descriptor_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return descriptor_ != MISSING; }

  std::string read_all() const {
    std::string content;
    std::array<char, 16384> buffer{};
    while (const std::size_t size = call("read", [&] { return ::read(descriptor_, buffer.data(), buffer.size()); })) {
      content.append(buffer.data(), size);
    }
    return content;
  }

  void overwrite(std::string_view content) const {
    call("write", [&] { return ::ftruncate(descriptor_, 0); });
    write(content);
  }

  void write(std::string_view content) const {
    while (!content.empty()) {
      content.remove_prefix(call("write", [&] { return ::write(descriptor_, content.data(), content.size()); }));
    }
  }

  void sync() const {
    call("write", [&] { return ::fsync(descriptor_); });
  }

  /// Waits for other processes. False when one of them has meanwhile renamed or removed the file.
  bool claim() const {
    call("lock", [&] { return ::flock(descriptor_, LOCK_EX); });
    struct stat opened {};
    struct stat named {};
    call("inspect", [&] { return ::fstat(descriptor_, &opened); });
    return ::stat(path_.c_str(), &named) == 0 && named.st_ino == opened.st_ino;
  }

 private:
  template <class SystemCall>
  std::size_t call(std::string_view action, SystemCall system_call) const {
    while (true) {
      if (const auto result = system_call(); result >= 0) return static_cast<std::size_t>(result);
      const int error = errno;
      if (error == EINTR) continue;
      throw std::system_error(error, std::generic_category(), fmt::format("Cannot {} {}", action, path_.string()));
    }
  }

  static constexpr int MISSING = std::numeric_limits<int>::max();  ///< No descriptor is this high.

  Path path_;
  int descriptor_ = MISSING;
};

/// A folder's path with every link in it resolved, which holds while the path names the same folder.
struct ResolvedFolder {
  dev_t device = 0;
  ino_t inode = 0;
  Path path;
};

/// Whether `resolved` still names the folder that `status` describes, by a path with no link anywhere on it: a folder
/// above it that moved, with a link left where it was, leaves one. Not where the kernel can't tell, so that the path
/// is resolved again.
bool still_resolves(const ResolvedFolder& resolved, const struct stat& status) {
  if (resolved.path.empty() || resolved.device != status.st_dev || resolved.inode != status.st_ino) return false;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const auto opened = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, resolved.path.c_str(), &how, sizeof how));
  if (opened < 0) return false;
  struct stat own {};
  const bool same = ::fstat(opened, &own) == 0 && own.st_dev == status.st_dev && own.st_ino == status.st_ino;
  ::close(opened);
  return same;
}

/// What `paths::resolve(path)` gives, with a folder that is there resolved once for as long as its path names the same
/// folder and no folder on its resolved path has moved: resolving reads every link on the way, and a page's request
/// reads several files of one folder. A path that ends in a link, in "." or "..", or that lies in a missing folder is
/// resolved whole, as it stands.
Path resolved_file(const Path& path) {
  const Path absolute = std::filesystem::absolute(paths::expand_home(path.native()));
  const Path name = absolute.filename();
  const Path folder = absolute.parent_path();
  struct stat folder_status {};
  struct stat file_status {};
  if (name.empty() || name == "." || name == ".." || ::stat(folder.c_str(), &folder_status) != 0 ||
      (::lstat(absolute.c_str(), &file_status) == 0 && S_ISLNK(file_status.st_mode))) {
    return paths::resolve(path);
  }
  static std::mutex folders_mutex;
  static std::map<Path, ResolvedFolder> folders;
  const std::lock_guard held(folders_mutex);
  ResolvedFolder& resolved = folders[folder];
  if (!still_resolves(resolved, folder_status)) {
    resolved = {folder_status.st_dev, folder_status.st_ino, paths::resolve(folder)};
  }
  return resolved.path / name;
}

std::shared_ptr<std::recursive_mutex> mutex_of(const Path& path) {
  static std::mutex table_mutex;
  static std::map<Path, std::weak_ptr<std::recursive_mutex>> table;
  const Path key = resolved_file(path);
  const std::lock_guard held(table_mutex);
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  std::shared_ptr<std::recursive_mutex> mutex = table[key].lock();
  if (!mutex) table[key] = mutex = std::make_shared<std::recursive_mutex>();
  return mutex;
}

}  // namespace

std::optional<std::string> read(const Path& path) {
  const File file(path, O_RDONLY, File::IfPresent{});
  return file.is_open() ? std::optional(file.read_all()) : std::nullopt;
}

void create_folders(const Path& folder) {
  Path partial;
  for (const Path& part : std::filesystem::absolute(folder)) {
    partial /= part;
    if (std::filesystem::is_directory(partial)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), fmt::format("Cannot create {}", partial.string()));
    }
  }
}

void replace(const Path& path, std::string_view content) {
  const Lock lock(path);
  const Path folder = std::filesystem::absolute(path).parent_path();
  create_folders(folder);

  const Path draft_path = paths::with_suffix(path, ".tmp");
  std::optional<File> draft;
  while (!draft.emplace(draft_path, O_WRONLY | O_CREAT).claim()) {
  }
  try {
    draft->overwrite(content);
    draft->sync();
    std::filesystem::rename(draft_path, path);
  } catch (const std::system_error&) {
    ::unlink(draft_path.c_str());
    throw;
  }
  File(folder, O_RDONLY | O_DIRECTORY).sync();
}

void append(const Path& path, std::string_view content) {
  const Lock lock(path);
  const File file(path, O_WRONLY | O_CREAT | O_APPEND);
  file.write(content);
  file.sync();
}

Lock::Lock(const Path& path) : mutex_(mutex_of(path)), held_(*mutex_) {}

}  // namespace orrivane::files
