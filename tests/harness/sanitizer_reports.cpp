/*
 * Collects the sanitizer reports of child processes through a folder named after this process. The
 * options found at startup are kept aside, so they can be restored with a log path added whenever
 * the environment has been emptied. Reports are then read from the folder and deleted, and the
 * folder itself goes last.
 */
#include "tests/harness/sanitizer_reports.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "support/files.h"

namespace orrivane::test::sanitizer_reports {
namespace {

constexpr std::array VARIABLES{"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"};

/// The options as this process found them, read before any test clears the environment.
const std::array<std::optional<std::string>, VARIABLES.size()> inherited = [] {
  std::array<std::optional<std::string>, VARIABLES.size()> values;
  for (std::size_t i = 0; i < VARIABLES.size(); ++i) {
    if (const char* value = std::getenv(VARIABLES[i])) values[i] = value;
  }
  return values;
}();

// Made once, at the first call; after `close()` the path is still returned but the folder is not
// made again.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    auto made = std::filesystem::temp_directory_path() / ("orrivane-sanitizer-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  return path;
}

}  // namespace

void pass_on() {
  for (std::size_t i = 0; i < VARIABLES.size(); ++i) {
    std::string options = inherited[i].value_or("");
    if (!options.empty()) options += ':';
    // Starts from the saved options, so repeated calls do not pile up paths. "halt_on_error=1"
    // becomes "halt_on_error=1:log_path=" and the path; coming last, it overrides an inherited log
    // path.
    options += "log_path=" + (folder() / "report").string();
    setenv(VARIABLES[i], options.c_str(), /*replace=*/1);
  }
}

std::vector<std::string> take() {
  std::vector<std::string> reports;
  std::error_code missing;
  // With an error code given, a folder that does not exist yields no entries instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder(), missing)) {
    if (auto text = files::read(entry.path())) reports.push_back(std::move(*text));
    std::filesystem::remove(entry.path(), missing);
  }
  return reports;
}

void close() {
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
}

}  // namespace orrivane::test::sanitizer_reports
