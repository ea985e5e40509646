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

/// The key of the project that a request names: the name's `project_key`, unless no file has that key and the projects
/// folder holds one under the very name, as the terminal once filed them. Only a plain file name (no separator, no NUL,
/// no leading ".") is taken as it stands, so the file stays in the projects folder. May be empty.
std::string addressed_project_key(std::string_view name);

/// The file of the project that a person names: the one under that very name where there is one, as the terminal
/// once made them, else the one under the name's creation key, where both programs make them now. As above, only a
/// plain file name is taken as it stands.
Path named_project_file(std::string_view name);

/// The id of the project record named `name`, else of the oldest record in the file.
std::optional<std::string> find_project_id(Connection& conn, std::string_view name);

}  // namespace orrivane
