#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/candidate.h"
#include "engine/graph_building/transcript.h"
#include "graph_store/driver.h"

/// After an open conversation, the model reads the graph through tools and proposes the Branches that it lacks. The
/// graph is only read.
namespace orrivane {

struct GraphReview {
  /// Each has a name, a description and exactly one Bough, and as details `rationale` and `action` "new".
  std::vector<E2Candidate> proposals;
  /// Why the review broke off, if it did. The proposals are then those made before.
  std::optional<std::string> error;
};

GraphReview run_graph_augmentation_react(const Transcript& conversation_history, KuzuDriver& driver,
                                         std::string_view contributor_name = "");

/// The model sees only the Branches attributed to `contributor_id`.
GraphReview run_org_graph_augmentation_react(const Transcript& conversation_history, KuzuDriver& driver,
                                             std::string_view contributor_id = "",
                                             std::string_view participant_name = "");

}  // namespace orrivane
