#include "graph_store/seal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "support/parallel.h"

namespace orrivane::seal {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t PAGE = 4096;
/// The seal takes the last 64 bytes of the header page. The library's header takes its first hundred bytes and reads
/// nothing after them, whatever they hold. The seal lies in one sector of the disk, so it is written whole or not at
/// all.
constexpr std::size_t SEAL_AT = PAGE - 64;
constexpr std::string_view SEAL_TAG = "ORVSEAL1";
constexpr std::string_view FILE_TAG = "LBUG";
/// How the library's header marks the count of checkpoints, then the identity that the last one drew.
constexpr std::string_view SEQUENCE_TAG{"ckptseq\1", 8};
constexpr std::string_view IDENTITY_TAG{"ckptid\1\0", 8};
constexpr std::size_t HEADER_BYTES = 128;
constexpr std::size_t READ_AT_ONCE = 1 << 20;
constexpr std::size_t MAX_PARTS = 4;

/// The seal as it is kept, in the machine's byte order, which is the library's too.
struct Kept {
  std::array<char, 8> tag{};
  std::uint64_t sequence = 0;
  std::uint64_t identity = 0;
  std::uint64_t size = 0;
  std::uint64_t digest_high = 0;
  std::uint64_t digest_low = 0;
  std::uint64_t unused = 0;
  std::uint64_t check = 0;  ///< Of the 56 bytes before it.
};
static_assert(sizeof(Kept) == PAGE - SEAL_AT);

struct Header {
  std::uint64_t sequence = 0;
  std::uint64_t identity = 0;
};

std::uint64_t check_of(const Kept& kept) { return XXH3_64bits(&kept, offsetof(Kept, check)); }

void read_exactly(int file, char* into, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t read = ::pread(file, into, size, static_cast<off_t>(at));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) throw std::system_error(errno, std::generic_category(), "Cannot read the graph's file");
    if (read == 0) throw std::system_error(EIO, std::generic_category(), "The graph's file ended while it was read");
    into += read;
    size -= static_cast<std::size_t>(read);
    at += static_cast<std::uint64_t>(read);
  }
}

std::uint64_t size_of(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) throw std::system_error(errno, std::generic_category(), "Cannot inspect the graph");
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<Header> header_in(const std::array<char, PAGE>& page) {
  const std::string_view kept(page.data(), HEADER_BYTES);
  const std::size_t at = kept.find(SEQUENCE_TAG);
  if (at == std::string_view::npos || at + 32 > kept.size()) return std::nullopt;
  if (kept.substr(at + 16, IDENTITY_TAG.size()) != IDENTITY_TAG) return std::nullopt;
  Header header;
  std::memcpy(&header.sequence, page.data() + at + 8, 8);
  std::memcpy(&header.identity, page.data() + at + 24, 8);
  return header;
}

/// Of the bytes of the file from `begin` to `end`. Read, not mapped: a file cut short by another program while it is
/// read would end the process at a mapped page. Each thread keeps its buffer, so that a digest faults in no fresh
/// memory.
XXH128_hash_t digest_of_part(int file, std::uint64_t begin, std::uint64_t end) {
  thread_local std::vector<char> buffer(READ_AT_ONCE);
  XXH3_state_t* const state = XXH3_createState();
  if (state == nullptr) throw std::bad_alloc();
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> owned(state, XXH3_freeState);
  XXH3_128bits_reset(state);
  for (std::uint64_t at = begin; at < end;) {
    const std::size_t length = std::min<std::uint64_t>(READ_AT_ONCE, end - at);
    read_exactly(file, buffer.data(), length, at);
    XXH3_128bits_update(state, buffer.data(), length);
    at += length;
  }
  return XXH3_128bits_digest(state);
}

/// Of the first `size` bytes of the file but the seal's own, and of their count. The pages past the header page are
/// read in up to four parts side by side, since an open waits for it.
XXH128_hash_t digest_of(int file, std::uint64_t size, const std::array<char, PAGE>& header_page) {
  const std::uint64_t pages = size > PAGE ? size - PAGE : 0;
  const std::size_t parts = std::clamp<std::uint64_t>(pages / READ_AT_ONCE, 1, MAX_PARTS);
  std::vector<XXH128_hash_t> digests(parts);
  const auto digest_part = [&](std::size_t part) {
    digests[part] = digest_of_part(file, PAGE + pages * part / parts, PAGE + pages * (part + 1) / parts);
  };
  {
    std::vector<std::unique_ptr<parallel::Beside<void>>> beside;
    for (std::size_t part = 1; part < parts; ++part) {
      beside.push_back(
          std::make_unique<parallel::Beside<void>>(parallel::kept_threads(), [&, part] { digest_part(part); }));
    }
    digest_part(0);
    for (const auto& other : beside) other->get();
  }
  XXH3_state_t* const state = XXH3_createState();
  if (state == nullptr) throw std::bad_alloc();
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> owned(state, XXH3_freeState);
  XXH3_128bits_reset(state);
  XXH3_128bits_update(state, &size, sizeof size);
  XXH3_128bits_update(state, header_page.data(), SEAL_AT);
  XXH3_128bits_update(state, digests.data(), digests.size() * sizeof(XXH128_hash_t));
  return XXH3_128bits_digest(state);
}

/// A seal that a crash kept from the disk leaves a file that opens unchecked, so it need not wait for the disk. Taking
/// it off must: the pages written next would not match it.
enum class Wait { FOR_THE_DISK, NOT };

void write_at_the_seal(int file, const Kept& kept, Wait wait) {
  if (::pwrite(file, &kept, sizeof kept, SEAL_AT) != static_cast<ssize_t>(sizeof kept) ||
      (wait == Wait::FOR_THE_DISK && ::fdatasync(file) != 0)) {
    throw std::system_error(errno, std::generic_category(), "Cannot write the seal of the graph's file");
  }
}

/// A file as the system describes it.
struct Described {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;  ///< When its content or its description last changed.
  std::int64_t modified_ns = 0;

  bool operator==(const Described&) const = default;
};

Described described(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) throw std::system_error(errno, std::generic_category(), "Cannot inspect the graph");
  const auto nanoseconds = [](const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; };
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_ctim), nanoseconds(status.st_mtim)};
}

/// The files that this process found whole, as the system described each then. A write, a cut or a copy over a file
/// changes its description, so one that the system still describes so is whole without being read again: the store
/// closes and opens a file many times a day. The system's times move on in steps of a few milliseconds, so a file is
/// remembered only once its last change is well past: a write in the same step would leave its times as they were.
class FoundWhole {
 public:
  bool still(const Described& file) {
    const std::lock_guard held(mutex_);
    const auto found = files_.find({file.device, file.inode});
    return found != files_.end() && found->second == file;
  }
  void remember(const Described& file) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec * 1'000'000'000LL + now.tv_nsec - file.changed_ns < SETTLED_NS) return;
    const std::lock_guard held(mutex_);
    files_[{file.device, file.inode}] = file;
  }

 private:
  static constexpr std::int64_t SETTLED_NS = 50'000'000;
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, Described> files_;
};

FoundWhole& found_whole() {
  static auto* const instance = new FoundWhole;  // Never destroyed: a graph may be opened as the process ends.
  return *instance;
}

/// A descriptor that closes itself.
class Opened {
 public:
  explicit Opened(const Path& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (file_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
  }
  ~Opened() { ::close(file_); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int get() const { return file_; }

 private:
  int file_;
};

[[noreturn]] void refuse(const Path& path, std::string_view why) { throw DamagedGraphError(damaged(path, why)); }

}  // namespace

std::string damaged(const Path& path, std::string_view why) {
  return fmt::format(
      "Cannot open the graph {0}: its file is damaged ({1}), as after a copy made while it was written, a cut or a "
      "fault of the disk, and it was not read; it and the files beside it are kept as they are, and to put a backup "
      "back, close the service and the terminal, copy the backup over {0}, move {2} and {3} out of its folder if they "
      "are there, and open the graph again.",
      path.string(), why, log_path_of(path).string(), shadow_path_of(path).string());
}

std::string damaged_as_the_library_read_it(const Path& path) {
  return damaged(path, "the graph's library could not read it");
}

Found check(const Path& path) {
  std::error_code missing;
  const fs::file_status status = fs::status(path, missing);
  if (!fs::exists(status)) return Found::NO_FILE;
  if (fs::exists(shadow_path_of(path))) return Found::RECOVERING;
  try {
    const Opened file(path);
    const Described description = described(file.get());
    if (found_whole().still(description)) return Found::WHOLE;
    const auto size = static_cast<std::uint64_t>(description.size);
    if (size == 0) refuse(path, "it is empty");
    std::array<char, PAGE> page{};
    if (size < PAGE) refuse(path, "it is shorter than a graph's header");
    read_exactly(file.get(), page.data(), PAGE, 0);
    if (std::string_view(page.data(), FILE_TAG.size()) != FILE_TAG) refuse(path, "it does not begin as a graph's");
    Kept kept;
    std::memcpy(&kept, page.data() + SEAL_AT, sizeof kept);
    if (std::string_view(kept.tag.data(), kept.tag.size()) != SEAL_TAG) return Found::UNSEALED;
    if (check_of(kept) != kept.check) refuse(path, "its seal is not as its last checkpoint wrote it");
    const std::optional<Header> header = header_in(page);
    // The library writes the rest of the header page from a buffer that it does not clear, which may hold an earlier
    // seal: that is the seal of another checkpoint, and this one has none.
    if (!header || header->identity != kept.identity) return Found::UNSEALED;
    if (header->sequence != kept.sequence) refuse(path, "its header is not the one that its last checkpoint wrote");
    // What lies past the checkpoint's end is none of its pages.
    if (size < kept.size) {
      refuse(path,
             fmt::format("it is cut short, to {} of the {} bytes that its last checkpoint left", size, kept.size));
    }
    const XXH128_hash_t digest = digest_of(file.get(), kept.size, page);
    if (digest.high64 != kept.digest_high || digest.low64 != kept.digest_low) {
      refuse(path, "its pages are not as its last checkpoint left them");
    }
    found_whole().remember(description);
    return Found::WHOLE;
  } catch (const std::system_error& error) {
    throw StorageError(fmt::format("Cannot open the graph {}: {}", path.string(), error.what()));
  }
}

std::uint64_t checkpoint_identity(int file) {
  std::array<char, PAGE> page{};
  if (size_of(file) < PAGE) return 0;
  read_exactly(file, page.data(), PAGE, 0);
  const std::optional<Header> header = header_in(page);
  return header ? header->identity : 0;
}

void seal(int file) {
  const std::uint64_t size = size_of(file);
  if (size < PAGE) return;
  std::array<char, PAGE> page{};
  read_exactly(file, page.data(), PAGE, 0);
  const std::optional<Header> header = header_in(page);
  if (!header || header->identity == 0) return;
  const XXH128_hash_t digest = digest_of(file, size, page);
  Kept kept{.sequence = header->sequence,
            .identity = header->identity,
            .size = size,
            .digest_high = digest.high64,
            .digest_low = digest.low64};
  std::memcpy(kept.tag.data(), SEAL_TAG.data(), SEAL_TAG.size());
  kept.check = check_of(kept);
  write_at_the_seal(file, kept, Wait::NOT);
}

void unseal(int file) {
  if (size_of(file) < PAGE) return;
  Kept kept;
  read_exactly(file, reinterpret_cast<char*>(&kept), sizeof kept, SEAL_AT);
  if (std::string_view(kept.tag.data(), kept.tag.size()) != SEAL_TAG) return;
  write_at_the_seal(file, Kept{}, Wait::FOR_THE_DISK);
}

}  // namespace orrivane::seal
