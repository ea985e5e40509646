#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/connection.h"
#include "support/json.h"

namespace orrivane {

/// One member's response to an end, such as "contested" or "abstained".
struct EndResponse {
  std::string participant_name;
  std::string response;
};
ORRIVANE_TO_JSON(EndResponse, participant_name, response)

struct EndReview {
  std::string participant_name;
  std::string response;
  std::string responded_at;
};
ORRIVANE_TO_JSON(EndReview, participant_name, response, responded_at)

struct ProjectEnd {
  std::string id;
  std::string leaf_name;
  std::string leaf_desc;
  std::string branch_name;
  std::string bough_id;
  std::string proposed_by;
  std::string proposed_at;
  std::string status;
  std::string coherence_note;
  std::vector<EndResponse> reviews;  ///< In the same order on every read.
};
ORRIVANE_TO_JSON(ProjectEnd, id, leaf_name, leaf_desc, branch_name, bough_id, proposed_by, proposed_at, status,
                 coherence_note, reviews)

/// The ends that a project's members propose, and their ratifications, contestations and reviews. An end is addressed
/// by its id alone. Its status goes from "proposed" to "ratified" or "contested"; "contested" is final, and a revised
/// end is proposed anew. Nothing checkpoints; everything throws GraphError as the database does, and a write that
/// throws keeps nothing.
///
/// Ratifying, contesting and reviewing hold the connection's lock from their look-up to their last write, so one end
/// never takes two reviews from one member, and a contestation is never overwritten by a ratification.

/// Stores a new end, "proposed", and returns its id. Nothing is validated.
std::string propose_project_end(Connection& conn, std::string_view project_id, std::string_view leaf_name,
                                std::string_view leaf_desc, std::string_view branch_name, std::string_view bough_id,
                                std::string_view proposed_by, std::string_view coherence_note = "");
/// True when the end was "proposed" and is now "ratified"; false, with nothing written, otherwise.
bool ratify_project_end(Connection& conn, std::string_view end_id);
/// Marks the end "contested", whatever it was, writes an open contestation and records the member's "contested"
/// review; returns the contestation's id. Nothing, with nothing written, for an end id that the project doesn't hold.
std::optional<std::string> contest_project_end(Connection& conn, std::string_view project_id, std::string_view end_id,
                                               std::string_view contested_by, std::string_view reason = "");
/// The member's one review of the end, created or updated to `response`; returns its id.
std::string record_end_review(Connection& conn, std::string_view project_id, std::string_view end_id,
                              std::string_view participant_name, std::string_view response);
/// Records the member's "abstained" review; returns its id. Nothing, with nothing written, for an end id that the
/// project doesn't hold.
std::optional<std::string> abstain_project_end(Connection& conn, std::string_view project_id, std::string_view end_id,
                                               std::string_view participant_name);
/// Oldest response first.
std::vector<EndReview> get_end_reviews(Connection& conn, std::string_view end_id);
/// Records "withdrawn" or "revised"; an unknown id changes nothing. The end keeps its status.
void resolve_end_contestation(Connection& conn, std::string_view contestation_id, std::string_view resolution);
/// The project's ends of that exact status (every one when empty), oldest proposal first.
std::vector<ProjectEnd> get_project_ends(Connection& conn, std::string_view project_id, std::string_view status = "");

}  // namespace orrivane
