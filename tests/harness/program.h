#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace orrivane::test {

/// One of the real programs, on a pseudo-terminal and in the current sandbox: its HOME, its environment and so its
/// configuration. It is killed if it is still running at the end.
class Program {
 public:
  explicit Program(std::string_view name, std::vector<std::string> arguments = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// What it printed since the last call, up to and including `expected`, with plain line feeds. Throws, showing what
  /// came instead, when the program ends or falls silent first.
  std::string read_until(std::string_view expected);
  /// What it printed since the last call, waiting up to `patience_ms` for the first of it. A program that prints much
  /// must be read so, or it stops when the terminal's buffer is full.
  std::string take_output(int patience_ms = 0);

  /// As keys, control characters included.
  void type(std::string_view keys) const;
  void send_signal(int signal) const;
  /// Its exit status; 128 and the number of the signal when one ended it.
  int wait();

 private:
  bool read_more(int patience_ms = 60'000);

  int terminal_ = -1;
  pid_t process_ = -1;
  std::optional<int> status_;
  std::string unread_;
};

}  // namespace orrivane::test
