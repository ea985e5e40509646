#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/counsel/graph_offer.h"
#include "graph_store/driver.h"

namespace orrivane {

struct GraphOfferResult {
  std::string error;                   ///< Why nothing was written.
  std::optional<std::string> node_id;  ///< Absent exactly when there is an error.
  std::string name;
  OfferNodeType node_type = OfferNodeType::PERSONAL_END;
  std::vector<std::string> boughs_linked;  ///< Empty unless the edge was written too.
};

/// Writes a commitment that the person accepted after a verdict, as theirs and wired to its first Bough. A Branch that
/// nearly repeats an existing commitment is not written. Never throws, and passes no organisation guard.
GraphOfferResult _commit_ci_graph_offer(KuzuDriver& driver, const GraphOfferNode& node, std::string_view person_id);

}  // namespace orrivane
