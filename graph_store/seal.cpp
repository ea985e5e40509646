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
#include <lbug.hpp>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "graph_store/database.h"
#include "support/parallel.h"

namespace orrivane::seal {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t PAGE = 4096;
/// The seal takes the last 64 bytes of the header page. The library's header takes its first hundred bytes and reads
/// nothing after them, whatever they hold. The seal lies in one sector of the disk, so it is written whole or not at
/// all.
constexpr std::size_t SEAL_AT = PAGE - 64;
/// Where a shadow file carries the seal of the file that applying it leaves, in its own header page.
constexpr std::size_t SEAL_IN_A_SHADOW_FILE = 512;
/// The tags of a seal and of the record that a header page has none, as the library writes them. A seal digests the
/// digests of the file's pages; a seal in parts, of the last build before, digests the bytes past the header page in up
/// to four parts, and its file's next checkpoint seals it anew.
constexpr std::string_view SEAL_TAG = "OrvSeal3";
constexpr std::string_view SEAL_IN_PARTS_TAG = "OrvSeal2";
constexpr std::string_view NO_SEAL_TAG = "OrvNone2";
/// The tag of a seal that the store wrote after a checkpoint, in earlier builds.
constexpr std::string_view EARLIER_SEAL_TAG = "ORVSEAL1";
constexpr std::string_view FILE_TAG = "LBUG";
/// How the library's header marks the count of checkpoints, then the identity that the last one drew; then the parent
/// identity, and the mark that the page ends in a seal or the record of none.
constexpr std::string_view SEQUENCE_TAG{"ckptseq\1", 8};
constexpr std::string_view IDENTITY_TAG{"ckptid\1\0", 8};
constexpr std::string_view SEALED_PAGE_TAG{"sealed\1\0", 8};
constexpr std::size_t HEADER_BYTES = 128;
constexpr std::size_t READ_AT_ONCE = 1 << 20;
constexpr std::size_t MAX_PARTS = 4;
constexpr std::size_t MAX_PAGE_THREADS = 12;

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
  bool says_sealed = false;  ///< It ends in a seal or the record of none, never in what a buffer held.
};

using Page = std::array<char, PAGE>;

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

std::optional<Header> header_in(const Page& page) {
  const std::string_view kept(page.data(), HEADER_BYTES);
  const std::size_t at = kept.find(SEQUENCE_TAG);
  if (at == std::string_view::npos || at + 48 > kept.size()) return std::nullopt;
  if (kept.substr(at + 16, IDENTITY_TAG.size()) != IDENTITY_TAG) return std::nullopt;
  Header header;
  std::memcpy(&header.sequence, page.data() + at + 8, 8);
  std::memcpy(&header.identity, page.data() + at + 24, 8);
  header.says_sealed = kept.substr(at + 40, SEALED_PAGE_TAG.size()) == SEALED_PAGE_TAG;
  return header;
}

std::string_view tag_of(const Kept& kept) { return {kept.tag.data(), kept.tag.size()}; }

bool is_a_seal(std::string_view tag) { return tag == SEAL_TAG || tag == SEAL_IN_PARTS_TAG; }

Kept kept_in(const Page& page) {
  Kept kept;
  std::memcpy(&kept, page.data() + SEAL_AT, sizeof kept);
  return kept;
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

/// The seal's digest of a file of `size` bytes: its size, its header page up to the seal, then `length` bytes of the
/// digests of the rest of it, in parts or of each page.
XXH128_hash_t digest_of_header_and(std::uint64_t size, const Page& header_page, const void* digests,
                                   std::size_t length) {
  XXH3_state_t* const state = XXH3_createState();
  if (state == nullptr) throw std::bad_alloc();
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> owned(state, XXH3_freeState);
  XXH3_128bits_reset(state);
  XXH3_128bits_update(state, &size, sizeof size);
  XXH3_128bits_update(state, header_page.data(), SEAL_AT);
  XXH3_128bits_update(state, digests, length);
  return XXH3_128bits_digest(state);
}

/// Of the first `size` bytes of the file but the seal's own, and of their count. The pages past the header page are
/// read in up to four parts side by side, since an open waits for it.
XXH128_hash_t digest_of(int file, std::uint64_t size, const Page& header_page) {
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
  return digest_of_header_and(size, header_page, digests.data(), digests.size() * sizeof(XXH128_hash_t));
}

/// How many pages a file of `size` bytes has past its header page.
std::uint64_t pages_past_the_header(std::uint64_t size) { return size > PAGE ? (size - PAGE + PAGE - 1) / PAGE : 0; }

/// The digests of the pages past the header page of the first `size` bytes of the file, each of the page's bytes
/// within them, read side by side in runs of pages, since an open waits for it. Read, not mapped, as the parts are.
std::vector<std::uint64_t> page_digests_of(int file, std::uint64_t size) {
  std::vector<std::uint64_t> digests(pages_past_the_header(size));
  constexpr std::size_t PAGES_AT_ONCE = READ_AT_ONCE / PAGE;
  const std::size_t runs = (digests.size() + PAGES_AT_ONCE - 1) / PAGES_AT_ONCE;
  parallel::for_each_index(runs, std::min<std::size_t>(runs, MAX_PAGE_THREADS), [&](std::size_t run) {
    thread_local std::vector<char> buffer(READ_AT_ONCE);
    const std::uint64_t begin = PAGE + run * READ_AT_ONCE;
    const std::uint64_t length = std::min<std::uint64_t>(READ_AT_ONCE, size - begin);
    read_exactly(file, buffer.data(), length, begin);
    for (std::uint64_t offset = 0; offset < length; offset += PAGE) {
      digests[run * PAGES_AT_ONCE + offset / PAGE] =
          XXH3_64bits(buffer.data() + offset, std::min<std::uint64_t>(PAGE, length - offset));
    }
  });
  return digests;
}

/// The digest of a file of `size` bytes from its header page and the digests of its other pages.
XXH128_hash_t digest_of_pages(std::uint64_t size, const Page& header_page, const std::vector<std::uint64_t>& digests) {
  return digest_of_header_and(size, header_page, digests.data(), digests.size() * sizeof(std::uint64_t));
}

/// Keeps the digests of a whole file's pages beside it, through the library, which writes that file at each checkpoint
/// too and is its one writer. The library uses them only where they make the seal that they name, so they are neither
/// synced nor checked here, and a file that can't be written, for want of memory or of space, costs the library one
/// read of the graph and refuses nothing.
void keep_page_digests(const Path& path, const Page& header_page, const std::vector<std::uint64_t>& digests) noexcept {
  try {
    lbug::main::Database::keepDigestsOfPages(path.string(), reinterpret_cast<const std::uint8_t*>(header_page.data()),
                                             digests);
  } catch (const std::exception&) {
    // The library reads the file whole in their place.
  }
}

/// The files that this process found whole, as the system described each then. A write, a cut or a copy over a file
/// changes its description, so one that the system still describes so is whole without being read again: the store
/// closes and opens a file many times a day. The system's times move on in steps of a few milliseconds, so a file is
/// remembered only once its last change is well past: a write in the same step would leave its times as they were.
class FoundWhole {
 public:
  bool still(const Description& file) {
    const std::lock_guard held(mutex_);
    const auto found = files_.find({file.device, file.inode});
    return found != files_.end() && found->second == file;
  }
  void remember(const Description& file) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec * 1'000'000'000LL + now.tv_nsec - file.changed_ns < SETTLED_NS) return;
    const std::lock_guard held(mutex_);
    files_[{file.device, file.inode}] = file;
  }

 private:
  static constexpr std::int64_t SETTLED_NS = 50'000'000;
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, Description> files_;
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

/// Reads the header page of a file of `size` bytes, refusing one that can't be a graph's.
Page header_page_of(int file, const Path& path, std::uint64_t size) {
  if (size == 0) refuse(path, "it is empty");
  if (size < PAGE) refuse(path, "it is shorter than a graph's header");
  Page page{};
  read_exactly(file, page.data(), PAGE, 0);
  if (std::string_view(page.data(), FILE_TAG.size()) != FILE_TAG) refuse(path, "it does not begin as a graph's");
  return page;
}

/// Holds the file open at `file`, of `size` bytes, to the seal at the end of its header page `page`: WHOLE, UNSEALED or
/// EARLIER, or refused.
Found judge(int file, const Path& path, std::uint64_t size, const Page& page, bool keeps_page_digests) {
  const Kept kept = kept_in(page);
  const std::string_view tag = tag_of(kept);
  const std::optional<Header> header = header_in(page);
  if ((header && header->says_sealed) || is_a_seal(tag) || tag == NO_SEAL_TAG) {
    // A page of this build ends in a whole seal or a whole record of none.
    if ((!is_a_seal(tag) && tag != NO_SEAL_TAG) || check_of(kept) != kept.check) {
      refuse(path, "its seal is not as its last checkpoint wrote it");
    }
    if (tag == NO_SEAL_TAG) return Found::UNSEALED;
    if (!header || header->identity != kept.identity || header->sequence != kept.sequence) {
      refuse(path, "its header is not the one that its last checkpoint wrote");
    }
  } else {
    // An earlier build wrote the rest of the header page from a buffer that it did not clear, which may hold an
    // earlier seal: that is the seal of another checkpoint, and this one has none.
    if (tag != EARLIER_SEAL_TAG) return Found::EARLIER;
    if (check_of(kept) != kept.check) refuse(path, "its seal is not as its last checkpoint wrote it");
    if (!header || header->identity != kept.identity) return Found::EARLIER;
    if (header->sequence != kept.sequence) refuse(path, "its header is not the one that its last checkpoint wrote");
  }
  // What lies past the checkpoint's end is none of its pages.
  if (size < kept.size) {
    refuse(path, fmt::format("it is cut short, to {} of the {} bytes that its last checkpoint left", size, kept.size));
  }
  std::vector<std::uint64_t> page_digests;
  XXH128_hash_t digest{};
  if (tag == SEAL_TAG) {
    page_digests = page_digests_of(file, kept.size);
    digest = digest_of_pages(kept.size, page, page_digests);
  } else {
    digest = digest_of(file, kept.size, page);
  }
  if (digest.high64 != kept.digest_high || digest.low64 != kept.digest_low) {
    refuse(path, "its pages are not as its last checkpoint left them");
  }
  if (tag == SEAL_TAG && keeps_page_digests) keep_page_digests(path, page, page_digests);
  return Found::WHOLE;
}

/// Whether the shadow file at `shadow` carries the seal that the header page `page` ends in: the checkpoint that wrote
/// it had applied its header page.
bool carries_the_seal_of(const Path& shadow, const Page& page) {
  const Opened file(shadow);
  if (size_of(file.get()) < PAGE) return false;
  Kept carried;
  read_exactly(file.get(), reinterpret_cast<char*>(&carried), sizeof carried, SEAL_IN_A_SHADOW_FILE);
  return is_a_seal(tag_of(carried)) && check_of(carried) == carried.check &&
         std::memcmp(&carried, page.data() + SEAL_AT, sizeof carried) == 0;
}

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

Description describe(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) throw std::system_error(errno, std::generic_category(), "Cannot inspect the graph");
  const auto nanoseconds = [](const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; };
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_ctim), nanoseconds(status.st_mtim)};
}

Description describe(const Path& path) {
  const Opened file(path);
  return describe(file.get());
}

void remember_as_read_whole(const Description& file) { found_whole().remember(file); }

Found check(const Path& path) {
  std::error_code missing;
  const fs::file_status status = fs::status(path, missing);
  if (!fs::exists(status)) return Found::NO_FILE;
  try {
    const Opened file(path);
    const Description description = describe(file.get());
    const Path shadow = shadow_path_of(path);
    const bool shadowed = fs::exists(shadow);
    if (!shadowed && found_whole().still(description)) return Found::WHOLE;
    const auto size = static_cast<std::uint64_t>(description.size);
    const Page page = header_page_of(file.get(), path, size);
    if (shadowed && carries_the_seal_of(shadow, page)) return Found::RECOVERING;
    // A file with writes in its log changes at the checkpoint that merges them, which keeps its pages' digests.
    std::error_code no_log;
    const bool logged = fs::file_size(log_path_of(path), no_log) > 0 && !no_log;
    const Found found = judge(file.get(), path, size, page, !shadowed && !logged);
    if (found == Found::WHOLE && !shadowed) found_whole().remember(description);
    return found;
  } catch (const std::system_error& error) {
    throw StorageError(fmt::format("Cannot open the graph {}: {}", path.string(), error.what()));
  }
}

void hold_to_its_seal(int file, const Path& path, std::optional<Description>& known) {
  try {
    const Description now = describe(file);
    if (known == now) return;
    // A descriptor that names another file than the one opened reads none of the graph's pages.
    if (known && (known->device != now.device || known->inode != now.inode)) {
      throw StorageError(fmt::format(
          "Cannot read the graph {}: its descriptor no longer names the file that was opened", path.string()));
    }
    const auto size = static_cast<std::uint64_t>(now.size);
    // The store changes a file only in a checkpoint, which seals it, or by taking its seal off: a file of an earlier
    // build that changed since it was read whole was changed by another program, and nothing proves it.
    if (judge(file, path, size, header_page_of(file, path, size), false) == Found::EARLIER && known) {
      refuse(path, "it was changed by another program while it was open, and no seal proves its pages");
    }
    known = now;
  } catch (const std::system_error& error) {
    throw StorageError(fmt::format("Cannot read the graph {}: {}", path.string(), error.what()));
  }
}

void unseal(int file) {
  if (size_of(file) < PAGE) return;
  Kept kept;
  read_exactly(file, reinterpret_cast<char*>(&kept), sizeof kept, SEAL_AT);
  if (tag_of(kept) == NO_SEAL_TAG && check_of(kept) == kept.check) return;
  Kept none;
  std::memcpy(none.tag.data(), NO_SEAL_TAG.data(), NO_SEAL_TAG.size());
  none.check = check_of(none);
  // The pages written next would not match the seal, so the record of none reaches the disk first.
  if (::pwrite(file, &none, sizeof none, SEAL_AT) != static_cast<ssize_t>(sizeof none) || ::fdatasync(file) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot take the seal off the graph's file");
  }
}

}  // namespace orrivane::seal
