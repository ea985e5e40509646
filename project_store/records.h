#pragma once

#include <string>
#include <string_view>

#include "graph_store/connection.h"

namespace orrivane {

/// The writers of a project's records. Each takes the connection of a `ProjectDriver`, binds every value, never
/// checkpoints (callers do, after a group of writes) and throws GraphError as the database does, keeping nothing then.
/// A `project_id` with no project behind it is no error: the record is written without its link.
///
/// The upserts hold the connection's lock from their look-up to their last write, so two callers that register one
/// name at once make one record.

/// The id of the project of that name; a new project, "ACTIVE", when there is none. An existing one stays unchanged.
std::string upsert_project(Connection& conn, std::string_view name, std::string_view description = "");
/// Registers the participant unless the project has one of that name, whose path and role then stay.
void upsert_participant(Connection& conn, std::string_view project_id, std::string_view name, std::string_view db_path,
                        std::string_view role = "");
/// Registers the option unless the project has one of that exact name, whose description then stays.
void upsert_option(Connection& conn, std::string_view project_id, std::string_view name,
                   std::string_view description = "");
/// Adds one assessment; `ratings_json` is stored as the text it is.
void save_assessment(Connection& conn, std::string_view project_id, std::string_view participant_name,
                     std::string_view option_name, std::string_view ratings_json, double ie_score,
                     std::string_view verdict);
/// Adds one ratified decision and returns its id.
std::string save_ratified_decision(Connection& conn, std::string_view project_id, std::string_view option_name,
                                   std::string_view rationale = "");
/// Adds one contestation, with no rights verdict yet, and returns its id.
std::string save_contested_decision(Connection& conn, std::string_view project_id, std::string_view option_name,
                                    std::string_view contested_by, std::string_view reason = "");

}  // namespace orrivane
