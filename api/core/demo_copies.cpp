#include "api/core/demo_copies.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "api/core/graphs.h"
#include "support/files.h"
#include "support/json_file.h"

namespace orrivane {
namespace {

Path record_file() { return paths::data_folder() / "demo_copies.json"; }

/// The names that the record holds, each a plain file name; anything else it might hold is no copy.
std::vector<std::string> recorded_names() {
  std::vector<std::string> names;
  for (std::string& name : json::texts(json_file::read(record_file()), "copies")) {
    if (paths::is_plain_file_name(name) && paths::is_demo_stem(name)) names.push_back(std::move(name));
  }
  return names;
}

void save_names(const std::vector<std::string>& names) {
  files::replace(record_file(), json::spaced(Json{{"copies", names}}));
}

/// The name under which the record keeps `path`: its file name, where it lies directly in the data folder.
std::optional<std::string> recorded_name_of(const Path& path) {
  if (graph_path(path.parent_path().native()) != graph_path(paths::data_folder().native())) return std::nullopt;
  return path.filename().string();
}

void delete_side_entries(const Path& copy) {
  const std::string prefix = copy.stem().string() + "_";
  std::error_code failed;
  std::vector<Path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(copy.parent_path(), failed)) {
    if (entry.path().filename().native().starts_with(prefix)) entries.push_back(entry.path());
  }
  for (const Path& entry : entries) std::filesystem::remove_all(entry, failed);
}

}  // namespace

void record_demo_copy(const Path& copy) {
  const files::Lock held(record_file());
  std::vector<std::string> names = recorded_names();
  const std::string name = copy.filename().string();
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  save_names(names);
}

bool is_recorded_demo_copy(const Path& path) {
  const std::optional<std::string> name = recorded_name_of(path);
  if (!name) return false;
  const files::Lock held(record_file());
  const std::vector<std::string> names = recorded_names();
  return std::ranges::find(names, *name) != names.end();
}

bool delete_recorded_demo_copy(const Path& path) {
  const std::optional<std::string> name = recorded_name_of(path);
  if (!name) return false;
  const files::Lock held(record_file());
  std::vector<std::string> names = recorded_names();
  if (std::ranges::find(names, *name) == names.end()) return false;
  const Path copy = paths::data_folder() / *name;
  bool deleted = false;
  try {
    deleted = delete_graph(copy.native());
  } catch (const std::runtime_error&) {
    return false;  // Left for the next sweep.
  }
  delete_side_entries(copy);
  std::erase(names, *name);
  save_names(names);
  return deleted;
}

std::vector<Path> recorded_demo_copies() {
  const files::Lock held(record_file());
  std::vector<Path> copies;
  for (const std::string& name : recorded_names()) copies.push_back(paths::data_folder() / name);
  return copies;
}

}  // namespace orrivane
