#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// The tables whose nodes can be welded to a parent: a Leaf by FURTHERS, an Entity by RELEVANT_TO.
enum class WeldableTable { PROJECT, ENTITY };
constexpr auto names_of(WeldableTable) { return std::array{"Project", "Entity"}; }

struct HolarchicEnd {
  std::string description;  ///< Identifies the node within its table.
  std::vector<float> vector;
  WeldableTable node_label = WeldableTable::PROJECT;
  std::string parent_id;                   ///< An id, or the description of a node.
  std::vector<std::string> tension_nodes;  ///< The ids that a Leaf strains against.
  std::string contributor;                 ///< The member whose new Leaf it is, on the organisation track.
};

/// Welds an end under its parent, creating it if need be one tier below the most central node that it touches. A new
/// Leaf is named by its description, and its weld weighs 0.5. The node and its welds are written all or nothing, and an
/// existing node is left as it is. With a `contributor` the existing Leaf is only ever that member's own.
///
/// True when the end now hangs from the parent. False when there is no such parent, or the write failed, which is
/// printed. A strain edge that fails is printed too, and doesn't change the result.
bool commit_to_holarchy(KuzuDriver& driver, const HolarchicEnd& end);

}  // namespace orrivane
