#pragma once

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
};

/// Runs the program at `program` with `arguments`, in this process's working folder and environment and with no
/// input, and waits for it to end, however long that takes. Throws std::system_error when it can't be started.
/// Safe from many threads.
Finished run(const Path& program, const std::vector<std::string>& arguments = {});

}  // namespace orrivane::child_process
