#include "api/core/side_files.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "api/core/graphs.h"
#include "engine/moral_test/calibration.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "support/files.h"
#include "support/json_file.h"
#include "support/lists.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Whether the graph `stem` is the one that `name` names: the stem of its key, or its earlier fold.
bool names_graph_of(std::string_view stem, std::string_view name) {
  if (nameless_refusal(name)) return false;
  return stem == earlier_stem(name) || stem == person_stem(name);
}

/// The end that `paths::safe_name` gives a name beyond plain ASCII.
const Regex DIGEST_END(fmt::format("_[0-9a-f]{{{}}}$", paths::NAME_DIGEST_DIGITS));

bool is_there(const Path& path) {
  std::error_code unreadable;
  return std::filesystem::exists(path, unreadable);
}

/// When the graph `graph_name` was first opened, by its marker; nothing without one.
std::optional<std::filesystem::file_time_type> first_opened(std::string_view graph_name) {
  std::error_code unreadable;
  const auto written =
      std::filesystem::last_write_time(paths::data_folder() / fmt::format("{}_onboarded", graph_name), unreadable);
  return unreadable ? std::nullopt : std::optional(written);
}

/// Whether the calibration record `kept`, which the graph `graph_name` of `maker` made under its name in lower case,
/// is still its own: where no graph of another key has that name in lower case, or where this one came first of them.
bool keeps_earlier_record(std::string_view graph_name, std::string_view maker, const Path& kept) {
  std::vector<std::string> others;
  std::error_code unlisted;
  for (std::filesystem::directory_iterator entry(paths::data_folder(), unlisted), end; !unlisted && entry != end;
       entry.increment(unlisted)) {
    const Path file = entry->path().filename();
    if (file.extension() != ".db" || file.stem() == graph_name) continue;
    const std::string other = file.stem().string();
    if (_user_calibration_path(other) == kept && !same_member(typed_name_of(other), maker)) others.push_back(other);
  }
  if (others.empty()) return true;
  const std::optional<std::filesystem::file_time_type> mine = first_opened(graph_name);
  return std::ranges::none_of(others, [&](const std::string& other) {
    const std::string theirs_by = typed_name_of(other);
    // Where the record is named as that graph's own, it is that graph's.
    if (!nameless_refusal(theirs_by) && _user_calibration_path(person_stem(theirs_by)) == kept) return true;
    const std::optional<std::filesystem::file_time_type> theirs = first_opened(other);
    return !mine || (theirs && (*theirs < *mine || (*theirs == *mine && other < graph_name)));
  });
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

std::string calibration_name(std::string_view graph_name) {
  const std::string graph(graph_name);
  // A graph named by its key, as every graph made now is, has its record under its own name; so has a group's, whose
  // stem no person's is.
  if (graph.empty() || is_group_stem(graph) ||
      _user_calibration_path(graph).filename() == graph + "_calibration.json") {
    return graph;
  }
  const std::string maker = typed_name_of(graph);
  // A name beyond plain ASCII that the earlier fold made a digest of tells its key only by the graph's marker.
  if (nameless_refusal(maker) || (maker == graph && DIGEST_END.found_in(graph))) return graph;
  const std::string own = person_stem(maker);
  const Path kept = _user_calibration_path(graph_name);
  if (_user_calibration_path(own) == kept || is_there(_user_calibration_path(own)) || !is_there(kept)) return own;
  return keeps_earlier_record(graph, maker, kept) ? graph : own;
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
