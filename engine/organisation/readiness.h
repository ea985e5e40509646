#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct OrgGraphAudit {
  bool ok = false;
  std::vector<std::string> missing;  ///< What stands in the way, in words for the person.
  bool proposer_ok = false;
  std::vector<std::string> other_agents;  ///< Ascending.
  std::optional<std::string> unread;      ///< The store's reason, when the graph could not be read; also in `missing`.
};
ORRIVANE_TO_JSON(OrgGraphAudit, ok, missing, proposer_ok, other_agents)

/// The gate before an organisation's dialogue: the proposer and at least one other member each have a Leaf, wired or
/// not. It calls no model and prints nothing; a graph that can't be read is one of the things `missing`.
OrgGraphAudit audit_org_graph_completeness(KuzuDriver& driver, std::string_view proposer_id);

}  // namespace orrivane
