#pragma once

#include <string>
#include <string_view>

#include "graph_store/connection.h"
#include "support/json.h"
#include "support/ordered_map.h"

namespace orrivane {

/// The whole of a project as seven separate reads: each list is whole, but a write between them may show in a later
/// list and not in an earlier one. Unsorted lists come in store order, which is creation order and the same on every
/// read of unchanged data.
struct ProjectState {
  Json participants;      ///< {name, role, db_path}, store order
  Json options;           ///< {name, description}, store order
  Json ratified;          ///< {option_name, rationale, ratified_at}, oldest first
  Json assessments_done;  ///< {person, option, verdict, ie}, store order
  Json contestations;     ///< {option_name, contested_by, reason, rights_verdict, contested_at}, oldest first
  Json project_ends;      ///< {leaf_name, branch_name, bough_id, proposed_by, status}, oldest proposal first
  std::string description;
};
ORRIVANE_TO_JSON(ProjectState, participants, options, ratified, assessments_done, contestations, project_ends,
                 description)

/// The project's reads and late updates. Names match exactly; an unknown project id gives empty lists and changes
/// nothing. Nothing checkpoints; a failed statement throws GraphError.

/// {id, name, db_path, role, furthers_json} in store order; `furthers_json` is "" until an artifact was submitted.
Json load_participants(Connection& conn, std::string_view project_id);
/// Stores a submitted artifact's summary as the text it is, with the time; nothing when no participant matches.
void save_participant_furthers(Connection& conn, std::string_view project_id, std::string_view participant_name,
                               std::string_view furthers_json);
/// Participant name to the parsed ratings of their last assessment of the option; unreadable ratings give []. An
/// assessment whose verdict is UNKNOWN rated nothing, so it is no reading of the option and never hides an earlier one.
OrderedMap<Json> load_option_assessments(Connection& conn, std::string_view project_id, std::string_view option_name);
/// Writes the verdict into every contestation of the option.
void update_rights_verdict(Connection& conn, std::string_view project_id, std::string_view option_name,
                           std::string_view verdict);
/// Replaces the whole situation brief.
void set_project_description(Connection& conn, std::string_view project_id, std::string_view description);
/// The situation brief, "" when there is none.
std::string get_project_description(Connection& conn, std::string_view project_id);
ProjectState get_project_state(Connection& conn, std::string_view project_id);

}  // namespace orrivane
