/*
 * Defines the C library's file-changing calls anew for the process that links it, so that a test
 * can kill the process, fail a call or run a function at a change chosen by number. Arming a
 * number restarts the count; each wrapper then asks `about_to_change` first and goes on to the
 * real function only if told false. The armed state is shared by the process's threads, and a path
 * filter, set before arming, limits which changes count.
 */
#include "tests/graph_store/file_changes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/types.h>
#include <unistd.h>

namespace orrivane::test::file_changes {
namespace {

std::atomic<std::uint64_t> calls = 0;
std::atomic<std::uint64_t> fatal_call = 0;    ///< 0 while unarmed.
std::atomic<std::uint64_t> failing_call = 0;  ///< 0 while unarmed.
std::atomic<Failure> failure = Failure::NO_SPACE;
std::atomic<std::uint64_t> interlude_call = 0;  ///< 0 while unarmed.
std::function<void()> meanwhile;                ///< Set only while unarmed.
// Per thread, so the interlude's own changes pass uncounted while those of other threads still
// count.
thread_local bool in_interlude = false;
std::string prefix;  ///< Set only while unarmed.
std::atomic<bool> filtered = false;

// Empty if the link cannot be read, which matches no filter. `readlink` writes no terminator,
// hence the length.
std::string path_of(int descriptor) {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink(fmt::format("/proc/self/fd/{}", descriptor).c_str(), path.data(), path.size());
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

/// Whether this call is to fail, with `errno` set for it; kills the process at the fatal call. A call that may throw
/// throws for OUT_OF_MEMORY. `file` names the file that the call changes.
bool about_to_change(bool may_throw, const std::function<std::string()>& file) {
  if (in_interlude || (filtered && !file().starts_with(prefix))) return false;
  // The first change is number 1, so an armed number of 0 never matches.
  const std::uint64_t call = ++calls;
  if (call == fatal_call.load()) ::raise(SIGKILL);
  if (call == interlude_call.load()) {
    in_interlude = true;
    meanwhile();
    in_interlude = false;
    return false;
  }
  if (call != failing_call.load()) return false;
  // Runs before `errno` is set, since its own calls could overwrite it. Its changes are counted,
  // but past the failing number, so they go through.
  if (meanwhile) meanwhile();
  switch (failure.load()) {
    case Failure::NO_SPACE:
      errno = ENOSPC;
      break;
    case Failure::IO_ERROR:
      errno = EIO;
      break;
    case Failure::OUT_OF_MEMORY:
      // An exception leaving a function declared not to throw would end the process, so those
      // calls report ENOMEM instead.
      if (may_throw) throw std::bad_alloc();
      errno = ENOMEM;
      break;
  }
  return true;
}

/// The C library's own function of that name.
template <typename Function>
Function* next(const char* name) {
  // RTLD_NEXT searches only the objects after this one; a plain lookup could find the wrapper
  // itself and recurse without end.
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// With 3, two changes are made and the process dies before the third. 0 only disarms and restarts
// the count.
void kill_at(std::uint64_t call) {
  fatal_call = 0;
  failing_call = 0;
  interlude_call = 0;
  calls = 0;
  fatal_call = call;
}

// Only that one call fails; later ones go through. The number is stored last, once what it
// triggers is in place.
void fail_at(std::uint64_t call, Failure how, std::function<void()> then) {
  fatal_call = 0;
  failing_call = 0;
  interlude_call = 0;
  calls = 0;
  failure = how;
  meanwhile = std::move(then);
  failing_call = call;
}

void meanwhile_at(std::uint64_t call, std::function<void()> then) {
  fatal_call = 0;
  failing_call = 0;
  interlude_call = 0;
  calls = 0;
  meanwhile = std::move(then);
  interlude_call = call;
}

// Disarms everything, so call it before arming. An empty prefix lifts the filter.
void only_on(std::string files) {
  fatal_call = 0;
  failing_call = 0;
  interlude_call = 0;
  filtered = false;
  prefix = std::move(files);
  filtered = !prefix.empty();
}

std::uint64_t made() { return calls; }

}  // namespace orrivane::test::file_changes

using orrivane::test::file_changes::about_to_change;
using orrivane::test::file_changes::next;
using orrivane::test::file_changes::path_of;

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static auto* const real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  if (about_to_change(true, [&] { return path_of(fd); })) return -1;
  return real(fd, buffer, size, offset);
}

int fsync(int fd) {
  static auto* const real = next<int(int)>("fsync");
  if (about_to_change(true, [&] { return path_of(fd); })) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto* const real = next<int(int)>("fdatasync");
  if (about_to_change(true, [&] { return path_of(fd); })) return -1;
  return real(fd);
}

int ftruncate(int fd, off_t size) {
  static auto* const real = next<int(int, off_t)>("ftruncate");
  if (about_to_change(false, [&] { return path_of(fd); })) return -1;
  return real(fd, size);
}

// Judged by the old name as passed: a relative one is not resolved.
int rename(const char* from, const char* to) {
  static auto* const real = next<int(const char*, const char*)>("rename");
  if (about_to_change(false, [&] { return std::string(from); })) return -1;
  return real(from, to);
}

int remove(const char* path) {
  static auto* const real = next<int(const char*)>("remove");
  if (about_to_change(false, [&] { return std::string(path); })) return -1;
  return real(path);
}

int unlink(const char* path) {
  static auto* const real = next<int(const char*)>("unlink");
  if (about_to_change(false, [&] { return std::string(path); })) return -1;
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static auto* const real = next<int(int, const char*, int)>("unlinkat");
  const auto file = [&] {
    return path[0] == '/' || folder == AT_FDCWD ? std::string(path) : path_of(folder) + "/" + path;
  };
  if (about_to_change(false, file)) return -1;
  return real(folder, path, flags);
}

}  // extern "C"
