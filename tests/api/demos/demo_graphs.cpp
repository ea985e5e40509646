/*
 * Runs the demo seeder as a separate program and lists the data folder by prefix, so that tests
 * can tell which files came or went.
 */
#include "tests/api/demos/demo_graphs.h"

#include <algorithm>

#include "tests/harness/program.h"

namespace orrivane::test {

int seed_demo_graphs(std::string* output) {
  Program seeder("seed_demo_graphs");
  const int status = seeder.wait();
  const std::string printed = seeder.take_output();
  if (output) *output = printed;
  return status;
}

std::vector<std::string> entries_beginning(std::string_view prefix) {
  std::vector<std::string> names;
  // With an error code, a folder that isn't there gives an empty list and no exception.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder(), missing)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes two listings comparable.
  std::ranges::sort(names);
  return names;
}

}  // namespace orrivane::test
