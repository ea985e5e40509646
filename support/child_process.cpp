/*
 * Runs a program, collects both its outputs as one text and reports its exit code and peak memory.
 * `run_within` makes a pipe, starts the child through `Wiring`, reads until the pipe ends and only
 * then waits for the child. That order matters: a child that fills the pipe would block for ever
 * if nobody read. With a time limit, each read is preceded by a poll for the time left.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orrivane::child_process {
namespace {

// Takes the error as an argument because `posix_spawn` returns its code instead of setting
// `errno`.
[[noreturn]] void fail(int error, const Path& program) {
  throw std::system_error(error, std::generic_category(), "Could not run " + program.string());
}

/// Closes its descriptor when it goes, unless that was done already.
struct Descriptor {
  int fd = -1;
  ~Descriptor() { close_now(); }
  void close_now() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

/// The actions that give the child no input and one pipe for both its outputs.
class Wiring {
 public:
  explicit Wiring(int pipe_end) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates don't inherit close-on-exec, so they survive into the program while the
    // original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions_, pipe_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, pipe_end, STDERR_FILENO);
  }
  ~Wiring() { posix_spawn_file_actions_destroy(&actions_); }
  Wiring(const Wiring&) = delete;
  Wiring& operator=(const Wiring&) = delete;

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int exit_code_of(int status) {
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

/// Runs the program, killing it once `limit` has passed where there is one.
Finished run_within(const Path& program, const std::vector<std::string>& arguments,
                    std::optional<std::chrono::milliseconds> limit) {
  int ends[2];
  // Close-on-exec keeps the ends out of children that other threads start; a stray copy of the
  // writing end would hold back the end of the output.
  if (pipe2(ends, O_CLOEXEC) != 0) fail(errno, program);
  Descriptor reading{ends[0]};
  Descriptor writing{ends[1]};

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // `argv` points into the strings of `words`, so `words` must be complete by now and must outlive
  // the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  {
    const Wiring wiring(writing.fd);
    // A child with a time limit leads a group of its own, so that what it started is killed with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (limit) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      // 0 makes the child's own id the group's id, which is what `kill(-child, ...)` below relies
      // on.
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int error = posix_spawn(&child, argv.front(), wiring.get(), &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) fail(error, program);
  }
  // While the parent holds a writing end, `read` never reports the end of the output.
  writing.close_now();

  Finished finished;
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  char buffer[4096];
  for (;;) {
    if (limit && !finished.timed_out) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waiting{reading.fd, POLLIN, 0};
      if (left.count() <= 0 || (poll(&waiting, 1, static_cast<int>(left.count())) == 0)) {
        kill(-child, SIGKILL);
        finished.timed_out = true;
        // From here on the deadline is no longer checked: the loop reads what is left in the pipe
        // until its writers are gone, so output from before the kill is kept.
        continue;
      }
    }
    const ssize_t count = read(reading.fd, buffer, sizeof buffer);
    if (count > 0) {
      finished.output.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  rusage used{};
  // Collects the child, so that no zombie remains, along with its resource usage. A signal that
  // interrupts the wait only repeats it.
  while (wait4(child, &status, 0, &used) < 0) {
    if (errno != EINTR) fail(errno, program);
  }
  finished.exit_code = exit_code_of(status);
  // Linux gives this figure in kilobytes.
  finished.peak_kb = static_cast<std::uint64_t>(used.ru_maxrss);
  return finished;
}

}  // namespace

Finished run(const Path& program, const std::vector<std::string>& arguments) {
  return run_within(program, arguments, std::nullopt);
}

Finished run(const Path& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
  return run_within(program, arguments, limit);
}

}  // namespace orrivane::child_process
