#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// A Leaf that the graph held before a conversation began.
struct ExistingNode {
  std::string id;
  std::string name;
  std::string description;
};
ORRIVANE_TO_JSON(ExistingNode, id, name, description)

/// Never throws: what is missing reads as empty.
void from_json(const Json& record, ExistingNode& node);

/// The 20 newest Leaves of that contributor, or of nobody when the id is empty. A failed read gives none.
std::vector<ExistingNode> _get_existing_nodes(KuzuDriver& driver, std::string_view contributor_id = "");

/// The block that has an opening turn acknowledge the nodes; empty when there are none. `owner` completes its heading
/// and `proviso` its instruction.
std::string existing_nodes_block(const std::vector<ExistingNode>& nodes, std::string_view owner,
                                 std::string_view proviso = "");

}  // namespace orrivane
