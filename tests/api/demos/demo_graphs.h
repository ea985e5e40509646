#pragma once

#include <string>

#include "support/paths.h"

namespace orrivane::test {

/// Runs seed_demo_graphs in the current sandbox, and returns its exit status.
int seed_demo_graphs(std::string* output = nullptr);

inline Path demo_file(std::string_view name) { return paths::data_folder() / name; }

/// The data folder's entries whose names begin so, in name order.
std::vector<std::string> entries_beginning(std::string_view prefix);

}  // namespace orrivane::test
