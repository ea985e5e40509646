#include "api/core/demo_copies.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "api/core/graphs.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/files.h"

namespace orrivane {
namespace {

Path record_file() { return paths::data_folder() / "demo_copies.json"; }

/// Beside each copy, under its stem and "_" so that it goes with the copy, a mark that it is one: a copy is found by
/// it where the record can't be read. No person's or group's file ends so.
constexpr std::string_view COPY_MARK = "_demo_copy";

Path mark_of(const Path& copy) { return copy.parent_path() / (copy.stem().string() + std::string(COPY_MARK)); }

bool names_a_copy(std::string_view name) { return paths::is_plain_file_name(name) && paths::is_demo_stem(name); }

void save_names(const std::vector<std::string>& names) {
  files::replace(record_file(), json::spaced(Json{{"copies", names}}));
}

/// The copies that their marks name, each where its graph is still there, in the order of their names.
std::vector<std::string> marked_names() {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder(), failed)) {
    const std::string mark = entry.path().filename().string();
    if (!mark.ends_with(COPY_MARK)) continue;
    const std::string name = mark.substr(0, mark.size() - COPY_MARK.size()) + ".db";
    if (names_a_copy(name) && std::filesystem::exists(paths::data_folder() / name)) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

/// A record that is there but can't be read is kept aside, whole, and said in the log; the copies are then those that
/// their marks name, and the record is written anew from them. The caller holds the record's lock.
std::vector<std::string> names_of_damaged_record(const std::string& damaged) {
  const Path aside = fmt::format("{}.damaged-{:.0f}", record_file().string(), clock::unix_seconds() * 1000);
  files::replace(aside, damaged);
  std::vector<std::string> names = marked_names();
  console::line(
      "[DEMO COPIES]: The record of the demonstrations' copies could not be read, so it is kept as {} and "
      "the {} copies that their own marks name are recorded in its place.",
      aside.filename().string(), names.size());
  save_names(names);
  return names;
}

/// The names that the record holds, each a plain file name; anything else it might hold is no copy. The caller holds
/// the record's lock.
std::vector<std::string> recorded_names() {
  const std::optional<std::string> kept = files::read(record_file());
  if (!kept) return {};
  const std::optional<Json> record = json::parse(*kept);
  if (!record || !record->is_object() || !json::at(*record, "copies").is_array()) return names_of_damaged_record(*kept);
  std::vector<std::string> names;
  for (std::string& name : json::texts(*record, "copies")) {
    if (names_a_copy(name)) names.push_back(std::move(name));
  }
  return names;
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
  files::replace(mark_of(copy), name);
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
