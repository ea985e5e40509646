#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph_store/connection.h"
#include "support/paths.h"

/// Where a collective project lives: "~/.qrv-kg/projects/" + its key + ".db".
namespace orrivane {

/// The key of a project's name: its letters and numbers in Unicode's sense, "-" and "_", in order. No separator and
/// no "." survive, so the file stays in the projects folder. May be empty.
std::string project_key(std::string_view name);

/// The key that a project created under `display_name` gets: as `project_key`, once each blank and "/" is a "_", so
/// that "My Project" is My_Project.
std::string creation_key(std::string_view display_name);

Path projects_folder();
Path project_file(std::string_view key);

/// The key of the project that a request names: the name's `creation_key`, the key it was made under, so that a name
/// reaches the project created under it; unless no file has that key and the projects folder holds one under the very
/// name, as the terminal once filed them. Only a plain file name (no separator, no NUL, no leading ".") is taken as it
/// stands, so the file stays in the projects folder. May be empty.
std::string addressed_project_key(std::string_view name);

/// The file of the project that a person names, found as `addressed_project_key` finds it; a name with no key is taken
/// as it stands where it is a plain file name.
Path named_project_file(std::string_view name);

/// The display name of a project that the file already keeps under another name than `display_name`: one whose name
/// has the same key, so that creating `display_name` there would write into another's project.
std::optional<std::string> other_project_kept_in(Connection& conn, std::string_view display_name);

/// The id of the project record named `name`, else of the oldest record in the file.
std::optional<std::string> find_project_id(Connection& conn, std::string_view name);

}  // namespace orrivane
