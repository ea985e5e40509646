#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// How the Boughs of a graph are filled: the one definition of each measure. A walker whose query fails throws the
/// store's GraphError: a graph that could not be read never measures as an empty one. An empty `bough_ids` means every
/// Bough, by ascending id; otherwise the results follow its order.
namespace orrivane {

/// How the Leaves and Branches of a graph are wired, read once so that several measures describe one state of the
/// graph and no edge is read twice. Each part is read only when asked for, all of them under the graph's lock. A read
/// that fails throws the store's GraphError; a part that was not asked for throws GraphError when a measure asks for
/// it.
class Wiring {
 public:
  struct Parts {
    bool boughs = false;         ///< id: every Bough, by ascending id.
    bool leaves = false;         ///< id, contributor, status (ACTIVE when it has none): every Leaf, by ascending id.
    bool leaf_ends = false;      ///< pid, bid, tier, w: each FURTHERS edge of a Leaf to a basal end of any tier.
    bool leaf_branches = false;  ///< pid, eid, w: each FURTHERS edge of a Leaf to a Branch.
    bool branch_ends = false;    ///< eid, bid, tier, w: each FURTHERS edge of a Branch to a basal end of any tier.
    bool hinders = false;        ///< aid, bid, w: each HINDERS edge between two different Leaves.
  };
  static constexpr Parts ALL{true, true, true, true, true, true};

  static Wiring read(const KuzuDriver& driver, Parts parts = ALL);
  /// This wiring with the parts of `other` that it lacks, whose rows the two then share.
  Wiring with(const Wiring& other) const;

  const std::vector<std::string>& boughs() const;
  const KuzuResult& leaves() const { return part(leaves_, "Leaves"); }
  const KuzuResult& leaf_ends() const { return part(leaf_ends_, "Leaves' ends"); }
  const KuzuResult& leaf_branches() const { return part(leaf_branches_, "Leaves' Branches"); }
  const KuzuResult& branch_ends() const { return part(branch_ends_, "Branches' ends"); }
  const KuzuResult& hinders() const { return part(hinders_, "Leaves' hindrances"); }

 private:
  using Part = std::shared_ptr<const KuzuResult>;
  static const KuzuResult& part(const Part& rows, std::string_view what);

  std::shared_ptr<const std::vector<std::string>> boughs_;
  Part leaves_, leaf_ends_, leaf_branches_, branch_ends_, hinders_;
};

/// What the edge whose weight is in this column carries: half, when it has no weight or a weight of zero.
double carried(const Row& row, std::string_view column);

struct LeafyBoughs {
  std::vector<std::string> leafy_ids;
  std::vector<std::string> empty_ids;
  OrderedMap<int> leaf_counts;  ///< Distinct active Leaves.
};

/// The strict bar: a Bough is filled when an active Leaf reaches it, directly or through a Branch.
LeafyBoughs get_leafy_boughs(KuzuDriver& driver, std::vector<std::string> bough_ids = {});
LeafyBoughs get_leafy_boughs(const Wiring& wiring, std::vector<std::string> bough_ids = {});

struct BranchPresence {
  std::vector<std::string> branched_ids;
  std::vector<std::string> empty_ids;
  OrderedMap<int> branch_counts;
};

/// The weaker bar: a Bough is filled as soon as a Branch furthers it.
BranchPresence get_branch_presence(KuzuDriver& driver, std::vector<std::string> bough_ids = {});
BranchPresence get_branch_presence(const Wiring& wiring, std::vector<std::string> bough_ids = {});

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
PillarLoading get_pillar_loading(const Wiring& wiring);

}  // namespace orrivane
