#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/json.h"

/// The small files beside a graph. Safe from many threads; a failure to read or write one throws.
namespace orrivane {

/// The graph's path without its extension, followed by `suffix`.
Path side_file_path(std::string_view active_db, std::string_view suffix);

/// `empty` when the file is missing, isn't JSON or holds another kind of value than `empty` is.
Json read_side_file(const Path& path, const Json& empty);
void write_side_file(const Path& path, const Json& value);

/// Reads, lets `change` edit and writes back, as one step that loses no other thread's change. An unchanged value is
/// not written. Returns what `change` returns.
template <class Change>
auto update_side_file(const Path& path, const Json& empty, Change change) {
  const files::Lock lock(path);
  const Json before = read_side_file(path, empty);
  Json value = before;
  auto result = change(value);
  if (value != before) write_side_file(path, value);
  return result;
}

Path _onboarded_flag_path(std::string_view active_db);
/// True for exactly one call: the first login on this graph. The marker keeps `typed_name`, the name as the person
/// typed it, when the graph's file is named for it, so that the listing shows it as typed; an earlier marker without
/// a name takes it too.
bool _check_and_mark_onboarded(std::string_view active_db, std::string_view typed_name = "");
/// The name as typed that the marker of the graph `graph_name` keeps, when it still names that graph (a copy's marker
/// keeps its source's); else `graph_name`.
std::string typed_name_of(std::string_view graph_name);

/// The user name under which the calibration record of the graph `graph_name` is kept: the `person_stem` of the name
/// that made the graph, so that one key has one record and two keys never share one. A record that the graph made
/// before under its own name in lower case is still its own there, unless a graph of another key has that name in lower
/// case too: then the record stays with the one whose own name it is, or else with the one first made (the oldest
/// marker), and each other keeps its own. Where the graph's maker has no letter or digit, `graph_name` itself.
std::string calibration_name(std::string_view graph_name);

Path _think_openings_path(std::string_view active_db);
/// The lines with which recent Think conversations opened, oldest first.
std::vector<std::string> _load_think_openings(std::string_view active_db);
void _append_think_opening(std::string_view active_db, std::string_view opening, std::size_t max_keep = 5);

}  // namespace orrivane
