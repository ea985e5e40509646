#include "api/core/side_files.h"

#include <fmt/format.h>

#include "api/core/graphs.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_files.h"
#include "support/files.h"
#include "support/json_file.h"
#include "support/lists.h"
#include "support/paths.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Whether the graph `stem` is the one that `name` names: the stem of its key, or its earlier fold.
bool names_graph_of(std::string_view stem, std::string_view name) {
  if (nameless_refusal(name)) return false;
  return stem == earlier_stem(name) || stem == person_stem(name);
}

}  // namespace

Path side_file_path(std::string_view active_db, std::string_view suffix) {
  return paths::with_suffix(graph_path(active_db).replace_extension(), suffix);
}

Json read_side_file(const Path& path, const Json& empty) {
  const Json value = json_file::read(path);
  return value.type() == empty.type() ? value : empty;
}

void write_side_file(const Path& path, const Json& value) {
  files::replace(path, json::indented(value, json::Charset::UTF8));
}

Path _onboarded_flag_path(std::string_view active_db) { return side_file_path(active_db, "_onboarded"); }

bool _check_and_mark_onboarded(std::string_view active_db, std::string_view typed_name) {
  const Path flag = _onboarded_flag_path(active_db);
  const files::Lock lock(flag);
  const std::string name = text::strip(typed_name);
  // Only a name that this graph's file is named for is kept as its name.
  const bool names_graph = !name.empty() && names_graph_of(graph_path(active_db).stem().string(), name);
  if (std::filesystem::exists(flag)) {
    if (names_graph && files::read(flag).value_or("x").empty()) files::replace(flag, name);
    return false;
  }
  files::replace(flag, names_graph ? name : "");
  return true;
}

std::string typed_name_of(std::string_view graph_name) {
  const std::string kept =
      text::strip(files::read(paths::data_folder() / fmt::format("{}_onboarded", graph_name)).value_or(""));
  return !kept.empty() && names_graph_of(graph_name, kept) ? kept : std::string(graph_name);
}

Path _think_openings_path(std::string_view active_db) { return side_file_path(active_db, "_think_openings.json"); }

std::vector<std::string> _load_think_openings(std::string_view active_db) {
  return lists::map(read_side_file(_think_openings_path(active_db), Json::array()), json::plain_text);
}

void _append_think_opening(std::string_view active_db, std::string_view opening, std::size_t max_keep) {
  const Path path = _think_openings_path(active_db);
  const files::Lock lock(path);
  std::vector<std::string> openings = _load_think_openings(active_db);
  openings.emplace_back(opening);
  write_side_file(path, lists::last(openings, max_keep));
}

}  // namespace orrivane
