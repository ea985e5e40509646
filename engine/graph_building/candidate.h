#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace orrivane {

/// An end that a model proposed and the person has yet to approve.
struct E2Candidate {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::string> basal_connections;
  /// Every other key, unchecked and in its order: `action`, `node_id`, `hinders_connections`, `needs_project_node`,
  /// `candidate_type`, `strength`, `rationale`, `precision_met`, and whatever else the model added.
  Json details = Json::object();

  /// Whether a refinement judged it ready for approval: only the answer true says so, not a text such as "false".
  bool precision_met() const { return json::at(details, "precision_met") == true; }

  bool operator==(const E2Candidate&) const = default;
};

/// One flat record, which reads back as the same candidate.
void to_json(Json& out, const E2Candidate& candidate);
/// Never throws. A name or description that is not text is absent, and one id given as text is a list of one.
void from_json(const Json& record, E2Candidate& candidate);

/// The records of a list; none when it is no list.
std::vector<E2Candidate> candidates_in(const Json& list);

/// The display names of its connections, separated by commas.
std::string connection_names(const E2Candidate& candidate);

/// Prints the candidate on a framed card, as number `idx` + 1 of `total`.
void _e2_present_candidate(const E2Candidate& candidate, std::size_t idx, std::size_t total, bool proposed = false);

}  // namespace orrivane
