#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// How the Boughs of a graph are filled: the one definition of each measure. A walker whose query fails prints the
/// error and still returns its full shape. An empty `bough_ids` means every Bough, by ascending id; otherwise the
/// results follow its order.
namespace orrivane {

/// What the edge whose weight is in this column carries: half, when it has no weight or a weight of zero.
double carried(const Row& row, std::string_view column);

struct LeafyBoughs {
  std::vector<std::string> leafy_ids;
  std::vector<std::string> empty_ids;
  OrderedMap<int> leaf_counts;  ///< Distinct active Leaves.
};

/// The strict bar: a Bough is filled when an active Leaf reaches it, directly or through a Branch.
LeafyBoughs get_leafy_boughs(KuzuDriver& driver, std::vector<std::string> bough_ids = {});

struct BranchPresence {
  std::vector<std::string> branched_ids;
  std::vector<std::string> empty_ids;
  OrderedMap<int> branch_counts;
};

/// The weaker bar: a Bough is filled as soon as a Branch furthers it.
BranchPresence get_branch_presence(KuzuDriver& driver, std::vector<std::string> bough_ids = {});

struct SparseBranch {
  std::string id;
  std::string name;  ///< The id, when the Branch has no name.
  std::string description;
  std::string bough;  ///< Empty when it furthers none.
};
ORRIVANE_TO_JSON(SparseBranch, id, name, description, bough)

/// The Branches that no Leaf of any status furthers.
std::vector<SparseBranch> get_branches_without_leaves(KuzuDriver& driver);

struct PillarLoading {
  OrderedMap<double> loading;  ///< Every Bough, to 4 places.
};

/// The FURTHERS weight that Leaves of any status put on each Bough. A Leaf with a direct edge counts by that edge;
/// any other counts once, by the product along a path through a Branch.
PillarLoading get_pillar_loading(KuzuDriver& driver);

}  // namespace orrivane
