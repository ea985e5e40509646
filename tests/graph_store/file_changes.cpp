#include "tests/graph_store/file_changes.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace orrivane::test::file_changes {
namespace {

std::atomic<std::uint64_t> calls = 0;
std::atomic<std::uint64_t> fatal_call = 0;  ///< 0 while unarmed.

void about_to_change() {
  const std::uint64_t call = ++calls;
  if (call == fatal_call.load()) ::raise(SIGKILL);
}

/// The C library's own function of that name.
template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void kill_at(std::uint64_t call) {
  fatal_call = 0;
  calls = 0;
  fatal_call = call;
}

std::uint64_t made() { return calls; }

}  // namespace orrivane::test::file_changes

using orrivane::test::file_changes::about_to_change;
using orrivane::test::file_changes::next;

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static auto* const real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  about_to_change();
  return real(fd, buffer, size, offset);
}

int fsync(int fd) {
  static auto* const real = next<int(int)>("fsync");
  about_to_change();
  return real(fd);
}

int fdatasync(int fd) {
  static auto* const real = next<int(int)>("fdatasync");
  about_to_change();
  return real(fd);
}

int ftruncate(int fd, off_t size) {
  static auto* const real = next<int(int, off_t)>("ftruncate");
  about_to_change();
  return real(fd, size);
}

int rename(const char* from, const char* to) {
  static auto* const real = next<int(const char*, const char*)>("rename");
  about_to_change();
  return real(from, to);
}

int remove(const char* path) {
  static auto* const real = next<int(const char*)>("remove");
  about_to_change();
  return real(path);
}

int unlink(const char* path) {
  static auto* const real = next<int(const char*)>("unlink");
  about_to_change();
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static auto* const real = next<int(int, const char*, int)>("unlinkat");
  about_to_change();
  return real(folder, path, flags);
}

}  // extern "C"
