#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/connection.h"
#include "support/json.h"
#include "support/ordered_map.h"

namespace orrivane {

struct ProjectParticipant {
  std::string name;
  std::string role;
  std::string db_path;
};
ORRIVANE_TO_JSON(ProjectParticipant, name, role, db_path)

struct ProjectOption {
  std::string name;
  std::string description;
};
ORRIVANE_TO_JSON(ProjectOption, name, description)

struct RatifiedDecision {
  std::string option_name;
  std::string rationale;
  std::string ratified_at;
};
ORRIVANE_TO_JSON(RatifiedDecision, option_name, rationale, ratified_at)

/// One member's assessment of one option.
struct AssessmentDone {
  std::string person;
  std::string option;
  std::string verdict;
  double ie = 0;
};
ORRIVANE_TO_JSON(AssessmentDone, person, option, verdict, ie)

struct OptionContestation {
  std::string option_name;
  std::string contested_by;
  std::string reason;
  std::string rights_verdict;  ///< "" until one is computed.
  std::string contested_at;
};
ORRIVANE_TO_JSON(OptionContestation, option_name, contested_by, reason, rights_verdict, contested_at)

/// An end that a member proposed, as the project's overview shows it.
struct ProjectEndSummary {
  std::string leaf_name;
  std::string branch_name;
  std::string bough_id;
  std::string proposed_by;
  std::string status;
};
ORRIVANE_TO_JSON(ProjectEndSummary, leaf_name, branch_name, bough_id, proposed_by, status)

/// A participant as the project stores them.
struct ParticipantRecord {
  std::string id;
  std::string name;
  std::string db_path;
  std::string role;
  std::string furthers_json;  ///< "" until an artifact was submitted.
};
ORRIVANE_TO_JSON(ParticipantRecord, id, name, db_path, role, furthers_json)

/// The whole of a project as seven separate reads: each list is whole, but a write between them may show in a later
/// list and not in an earlier one. Unsorted lists come in store order, which is creation order and the same on every
/// read of unchanged data.
struct ProjectState {
  std::vector<ProjectParticipant> participants;
  std::vector<ProjectOption> options;
  std::vector<RatifiedDecision> ratified;         ///< Oldest first.
  std::vector<AssessmentDone> assessments_done;   ///< Oldest first.
  std::vector<OptionContestation> contestations;  ///< Oldest first.
  std::vector<ProjectEndSummary> project_ends;    ///< Oldest proposal first.
  std::string description;
};
ORRIVANE_TO_JSON(ProjectState, participants, options, ratified, assessments_done, contestations, project_ends,
                 description)

/// The project's reads and late updates. Names match exactly; an unknown project id gives empty lists and changes
/// nothing. Nothing checkpoints; a failed statement throws GraphError.

/// In store order.
std::vector<ParticipantRecord> load_participants(Connection& conn, std::string_view project_id);
/// Stores a submitted artifact's summary as the text it is, with the time; nothing when no participant matches.
void save_participant_furthers(Connection& conn, std::string_view project_id, std::string_view participant_name,
                               std::string_view furthers_json);
/// One participant's latest assessment of an option.
struct OptionRating {
  Json ratings = Json::array();  ///< The parsed impact list; null when the stored text can't be read.
  bool rated = true;             ///< False for an UNKNOWN one: the model gave no rating, [] is then no finding.
};
/// Participant name to their latest assessment of the option, as the results show it, an UNKNOWN one included.
OrderedMap<OptionRating> load_option_ratings(Connection& conn, std::string_view project_id,
                                             std::string_view option_name);
/// The ratings of `load_option_ratings` alone, [] for those that can't be read.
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
