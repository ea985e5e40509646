#include "tests/graph_store/file_changes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace orrivane::test::file_changes {
namespace {

std::atomic<std::uint64_t> calls = 0;
std::atomic<std::uint64_t> fatal_call = 0;    ///< 0 while unarmed.
std::atomic<std::uint64_t> failing_call = 0;  ///< 0 while unarmed.
std::atomic<Failure> failure = Failure::NO_SPACE;

/// Whether this call is to fail, with `errno` set for it; kills the process at the fatal call. A call that may throw
/// throws for OUT_OF_MEMORY.
bool about_to_change(bool may_throw) {
  const std::uint64_t call = ++calls;
  if (call == fatal_call.load()) ::raise(SIGKILL);
  if (call != failing_call.load()) return false;
  switch (failure.load()) {
    case Failure::NO_SPACE:
      errno = ENOSPC;
      break;
    case Failure::IO_ERROR:
      errno = EIO;
      break;
    case Failure::OUT_OF_MEMORY:
      if (may_throw) throw std::bad_alloc();
      errno = ENOMEM;
      break;
  }
  return true;
}

/// The C library's own function of that name.
template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void kill_at(std::uint64_t call) {
  fatal_call = 0;
  failing_call = 0;
  calls = 0;
  fatal_call = call;
}

void fail_at(std::uint64_t call, Failure how) {
  fatal_call = 0;
  failing_call = 0;
  calls = 0;
  failure = how;
  failing_call = call;
}

std::uint64_t made() { return calls; }

}  // namespace orrivane::test::file_changes

using orrivane::test::file_changes::about_to_change;
using orrivane::test::file_changes::next;

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static auto* const real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  if (about_to_change(true)) return -1;
  return real(fd, buffer, size, offset);
}

int fsync(int fd) {
  static auto* const real = next<int(int)>("fsync");
  if (about_to_change(true)) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto* const real = next<int(int)>("fdatasync");
  if (about_to_change(true)) return -1;
  return real(fd);
}

int ftruncate(int fd, off_t size) {
  static auto* const real = next<int(int, off_t)>("ftruncate");
  if (about_to_change(false)) return -1;
  return real(fd, size);
}

int rename(const char* from, const char* to) {
  static auto* const real = next<int(const char*, const char*)>("rename");
  if (about_to_change(false)) return -1;
  return real(from, to);
}

int remove(const char* path) {
  static auto* const real = next<int(const char*)>("remove");
  if (about_to_change(false)) return -1;
  return real(path);
}

int unlink(const char* path) {
  static auto* const real = next<int(const char*)>("unlink");
  if (about_to_change(false)) return -1;
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static auto* const real = next<int(int, const char*, int)>("unlinkat");
  if (about_to_change(false)) return -1;
  return real(folder, path, flags);
}

}  // extern "C"
