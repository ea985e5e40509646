#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct TreeBranch {
  std::string id;
  std::string label;     ///< Its name, or its id when it has none.
  std::string bough_id;  ///< A Root's id, when that is what it furthers.
};
ORRIVANE_TO_JSON(TreeBranch, id, label, bough_id)

enum class TreeParent { BRANCH, BOUGH };
constexpr auto names_of(TreeParent) { return std::array{"branch", "bough"}; }

struct TreeLeaf {
  std::string id;
  std::string label;
  std::string parent_id;
  TreeParent parent_type = TreeParent::BRANCH;
};
ORRIVANE_TO_JSON(TreeLeaf, id, label, parent_id, parent_type)

struct TreeData {
  std::vector<TreeBranch> branches;  ///< Each once for every end that it furthers.
  std::vector<TreeLeaf> leaves;      ///< Each under every Branch that it furthers, or else under its first Bough.
  OrderedMap<int> bough_counts;      ///< Of Branches and Leaves together.
  OrderedMap<int> bough_leaf_counts;
};
ORRIVANE_TO_JSON(TreeData, branches, leaves, bough_counts, bough_leaf_counts)

/// The whole graph, or only what is attributed to `participant`, with Leaves of every status. A read that fails ends
/// the tree there, silently.
TreeData read_tree(KuzuDriver& driver, std::string_view participant = "");

}  // namespace orrivane
