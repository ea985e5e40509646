#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

enum class CoherenceLabel { HIGH, MODERATE, LOW, UNKNOWN };
constexpr auto names_of(CoherenceLabel) { return std::array{"HIGH", "MODERATE", "LOW", "UNKNOWN"}; }

struct ContributorCoherence {
  CoherenceLabel coherence_label = CoherenceLabel::UNKNOWN;
  std::vector<std::string> dominant_anchors;  ///< The labels of the four ends that their Leaves further most often.
  std::size_t node_count = 0;                 ///< How many descriptions were compared.
  std::string contributor_id;
};
ORRIVANE_TO_JSON(ContributorCoherence, coherence_label, dominant_anchors, node_count, contributor_id)

/// How close a maxim lies to its proposer's own 20 weightiest Leaves: information, not a judgment. UNKNOWN when none
/// of them has a description, and after a failure, which is printed.
ContributorCoherence compute_contributor_coherence(std::string_view proposed_maxim, std::string_view contributor_id,
                                                   KuzuDriver& driver);

}  // namespace orrivane
