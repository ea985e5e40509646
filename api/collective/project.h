#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decide/assessment.h"
#include "engine/organisation/person_name.h"
#include "graph_store/driver.h"
#include "project_store/driver.h"

/// How every collective route reaches its project: one database per project in "~/.qrv-kg/projects/", named by the
/// project's key. These end a request with an http::Error of their own, and none of them creates a project or a graph.
namespace orrivane {

/// The key of a project named in a request: its letters, digits, "-" and "_", or the name as it stands where only that
/// names a file (`addressed_project_key`). Throws 400 "Invalid project name".
std::string _safe_project_name(std::string_view name);

/// A project's name as a request gives it, read once: the name trimmed, and its key (`_safe_project_name`).
struct ProjectName {
  std::string text;
  std::string key;
};
/// Throws as `_safe_project_name`.
ProjectName _read_project_name(std::string_view name);
/// The key that creation derives from a display name (`kept_project_key`: its `creation_key`, or the key under which
/// a project of that name was made before). May be empty; throws 400 when too long for a file name.
std::string new_project_key(std::string_view display_name);

/// The graph that a participant's name stands for on this device: the identity's of that name, its `PersonName` graph,
/// which always lies in the data folder.
Path participant_graph_path(const PersonName& participant);

/// Refuses with 409, before anything is written, a participant whose name has the key of another participant's: of
/// `taken`, or of one given before it in `names`. The same name twice is one participant. A name that can have no
/// graph is refused as `PersonName::read` refuses it.
void check_participants_apart(std::vector<std::string> taken, const std::vector<std::string>& names);

struct LoadedProject {
  ProjectDriver pd;
  std::string pid;
};
/// The project of that name, in the file of its key, as `find_project_id` finds it. Throws 404 when there is no file,
/// which is then not created, or no record of that name in it: with the sentence that creation refuses the name with,
/// where the file keeps another's project.
LoadedProject _load_project(const ProjectName& name);

/// The name under which the project knows the person that `name` names: the participant, or the earlier reviewer of
/// the end `end_id`, whose key it has (`same_person_in`), so that one person's reviews are one; else `name`.
std::string reviewer_named(const LoadedProject& project, std::string_view end_id, const std::string& name);

/// A participant whose graph is on this device, opened through the service's cache.
struct ParticipantGraph {
  std::string name;
  std::shared_ptr<KuzuDriver> driver;
};
/// Every registered participant whose graph file exists, by name, with the manifold seeded. A missing graph is told
/// in a line and left out. Throws 400 when no participant is registered, or none has a graph here; then UnpaidCall,
/// with no graph touched, when nobody pays for the model calls that the graphs are made ready for.
std::vector<ParticipantGraph> _load_collective_participants(const LoadedProject& project);

/// The named options of a request, trimmed, each described by its `desc` or else its `description`; repeats stay.
/// Throws 422 for an item that is no object.
std::vector<DecideOption> normalised_options(const std::vector<Json>& items);
/// Throws 400 "At least two options required." for fewer.
std::vector<DecideOption> at_least_two(std::vector<DecideOption> options);

/// An option is kept once under its name, with the description it was given first: throws http::Error 409, with
/// nothing written, for an option of `options` that has a description and whose name the project, or an option before
/// it in the list, holds with another, lest that description be dropped unsaid.
void refuse_another_option_of_a_name(const LoadedProject& project, const std::vector<DecideOption>& options);

/// The option's registered name, matched ignoring case and blanks around the request's. Throws 404.
std::string _match_project_option(const LoadedProject& project, std::string_view option_name);

}  // namespace orrivane
