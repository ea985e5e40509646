/*
 * Runs a program on a pseudo-terminal, so that a test can type to it, read what it prints and
 * signal it. Output gathers in `unread_` until a reading method takes it. `wait` drains the
 * output, collects the exit status once and keeps it for later calls.
 */
#include "tests/harness/program.h"

#include <array>
#include <csignal>
#include <stdexcept>
#include <utility>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/paths.h"
#include "support/text.h"

namespace orrivane::test {

Program::Program(std::string_view name, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), paths::program_folder() / name);
  // Built before the fork, because allocating in the child of a process with several threads may
  // deadlock.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  process_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
  if (process_ < 0) throw std::runtime_error("No pseudo-terminal could be had");
  if (process_ > 0) return;
  close_range(STDERR_FILENO + 1, ~0U, 0);
  execv(argv.front(), argv.data());
  // Reached only when execv fails. `_exit` skips the exit handlers copied from the parent.
  _exit(127);
}

Program::~Program() {
  send_signal(SIGKILL);
  wait();
  close(terminal_);
}

std::string Program::read_until(std::string_view expected) {
  while (!text::contains(unread_, expected)) {
    if (!read_more()) throw std::runtime_error(fmt::format("Waited for \"{}\" and got:\n{}", expected, unread_));
  }
  const std::string read = unread_.substr(0, unread_.find(expected) + expected.size());
  // What follows the expected text stays for the next read.
  unread_.erase(0, read.size());
  return read;
}

std::string Program::take_output(int patience_ms) {
  // Only the first piece is waited for. The rest is taken as far as it is already there.
  if (read_more(patience_ms)) {
    while (read_more(/*patience_ms=*/0)) {
    }
  }
  return std::exchange(unread_, "");
}

void Program::type(std::string_view keys) const {
  if (write(terminal_, keys.data(), keys.size()) < 0) throw std::runtime_error("The program takes no input");
}

void Program::send_signal(int signal) const {
  // Once the process has been waited for, its number may belong to another.
  if (!status_) kill(process_, signal);
}

int Program::wait() {
  if (status_) return *status_;
  while (read_more()) {
  }
  send_signal(SIGKILL);  // It has ended by now, unless it hangs.
  int status = 0;
  waitpid(process_, &status, 0);
  // Death by a signal is told as shells do: SIGKILL, 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *status_;
}

bool Program::read_more(int patience_ms) {
  pollfd output{.fd = terminal_, .events = POLLIN};
  std::array<char, 4096> buffer;
  const ssize_t size = poll(&output, 1, patience_ms) > 0 ? read(terminal_, buffer.data(), buffer.size()) : 0;
  // Silence for the whole wait, the end of the output and a failed read all count as nothing more.
  if (size <= 0) return false;
  // The terminal ends lines with "\r\n", so dropping "\r" lets expected text use plain "\n".
  unread_ += text::replace({buffer.data(), static_cast<std::size_t>(size)}, "\r", "");
  return true;
}

}  // namespace orrivane::test
