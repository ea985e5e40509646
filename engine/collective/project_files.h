#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/connection.h"
#include "support/paths.h"

/// Where a collective project lives: "~/.qrv-kg/projects/" + its key + ".db".
namespace orrivane {

/// The key of a project's name: its letters and numbers in Unicode's sense, "-" and "_", in order. No separator and
/// no "." survive, so the file stays in the projects folder. May be empty.
std::string project_key(std::string_view name);

/// The key that a project created under `display_name` gets: as `project_key` of the name in Unicode's compatibility
/// form (so that a name typed composed or decomposed, or in fullwidth letters, has one key), once each blank and "/"
/// is a "_", so that "My Project" is My_Project.
std::string creation_key(std::string_view display_name);

/// Whether two project names are one name, however their characters were typed.
bool same_project_name(std::string_view a, std::string_view b);

Path projects_folder();
Path project_file(std::string_view key);

/// The key under which the project of that name is kept: its `creation_key`, unless no file has that key and one was
/// made under the name before keys were of its compatibility form, under the key of the name as typed, or of its
/// decomposed form where that file keeps a project of this very name. So a name typed composed, decomposed or in
/// fullwidth letters reaches one project. May be empty.
std::string kept_project_key(std::string_view name);

/// The key of the project that a request names: its `kept_project_key`, so that a name reaches the project created
/// under it; unless no file has that key and the projects folder holds one under the very name, as the terminal once
/// filed them. Only a plain file name (no separator, no NUL, no leading ".") is taken as it stands, so the file stays
/// in the projects folder. May be empty.
std::string addressed_project_key(std::string_view name);

/// The file of the project that a person names, found as `addressed_project_key` finds it; a name with no key is taken
/// as it stands where it is a plain file name.
Path named_project_file(std::string_view name);

/// The display name of a project that the file already keeps under another name than `display_name`: one whose name
/// has the same key, so that creating `display_name` there would write into another's project.
std::optional<std::string> other_project_kept_in(Connection& conn, std::string_view display_name);

/// The name under which the file keeps the project named `display_name`, which it may keep typed otherwise; else
/// `display_name`.
std::string kept_project_name(Connection& conn, std::string_view display_name);

/// The names of the participants of the project that the file keeps under `project_name`, if any.
std::vector<std::string> participants_named_in(Connection& conn, std::string_view project_name);

/// The id of the project that `name` names in the file of its key `key`: the record of that name, however its
/// characters were typed; else, where `name` is the key itself, as replies give a project's address, the record named
/// so, else the oldest. Nothing where the file keeps no such record: a name whose key is another project's never reads
/// that project.
std::optional<std::string> find_project_id(Connection& conn, std::string_view name, std::string_view key);

/// What a person is told of a name whose key is that of the project `other`, kept before under it: at its creation, and
/// where it is read.
std::string kept_under_another_message(std::string_view other, std::string_view key);

}  // namespace orrivane
