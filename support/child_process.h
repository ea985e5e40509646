#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/paths.h"

/// Other programs, run to their end. No shell stands between: each argument reaches the program as it is.
namespace orrivane::child_process {

struct Finished {
  /// The program's exit status; 128 and the number of the signal when one ended it.
  int exit_code = 0;
  /// What it wrote to its standard output and its standard error, interleaved as it wrote them.
  std::string output;
  /// Whether it outran its time and was killed.
  bool timed_out = false;
  /// The most resident memory that it held, in kB.
  std::uint64_t peak_kb = 0;
};

/// Runs the program at `program` with `arguments`, in this process's working folder and environment and with no
/// input, and waits for it to end, however long that takes. Throws std::system_error when it can't be started.
/// Safe from many threads.
Finished run(const Path& program, const std::vector<std::string>& arguments = {});

/// The same, killed with SIGKILL, with every process that it started, once it has run for `limit`.
Finished run(const Path& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

}  // namespace orrivane::child_process
