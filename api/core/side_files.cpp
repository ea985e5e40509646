#include "api/core/side_files.h"

#include "api/core/graphs.h"
#include "support/json_file.h"
#include "support/lists.h"

namespace orrivane {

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

bool _check_and_mark_onboarded(std::string_view active_db) {
  const Path flag = _onboarded_flag_path(active_db);
  const files::Lock lock(flag);
  if (std::filesystem::exists(flag)) return false;
  files::replace(flag, "");
  return true;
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
