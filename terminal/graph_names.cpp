#include "terminal/graph_names.h"

#include <filesystem>

#include "engine/organisation/person_files.h"

namespace orrivane {

Path graph_named(std::string_view name) {
  if (paths::is_plain_file_name(name)) {
    const Path as_typed = paths::data_folder() / (std::string(name) + ".db");
    std::error_code unreadable;
    if (std::filesystem::exists(as_typed, unreadable)) return as_typed;
  }
  return person_file(name, ".db");
}

std::string listed_name(const Path& graph) { return graph.stem().string(); }

}  // namespace orrivane
