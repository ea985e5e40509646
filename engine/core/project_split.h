#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "graph_store/walkers.h"

namespace orrivane {

/// Where the Leaves of a graph would come apart. Leaves that further one basal end pull together, a HINDERS edge
/// between two pushes them apart; the sides are those of the Fiedler vector of that signed graph.
struct ProjectSplit {
  double lambda2 = 0.0;  ///< To 4 places, at least 0.0001: near it the Leaves barely hold together.
  /// Contributors (a Leaf without one stands for itself), ascending.
  std::vector<std::string> side_a;
  std::vector<std::string> side_b;
  std::vector<std::string> fault_line;  ///< Those nearest the middle: at least a third of them.
  /// Leaf ids by id.
  std::vector<std::string> proj_side_a;
  std::vector<std::string> proj_side_b;
};
ORRIVANE_TO_JSON(ProjectSplit, lambda2, side_a, side_b, fault_line, proj_side_a, proj_side_b)

/// Only Leaves that further a basal end count. Nothing with fewer than four of them, when they don't hold together
/// at all, or when the graph can't be read; nothing is printed. The graph is read under its lock and the numbers
/// are worked out after it: a sparse solver for a large graph, so that it stays quick at thousands of Leaves.
std::optional<ProjectSplit> _calculate_fiedler(const KuzuDriver& driver);
/// The same from a read of the Leaves, their ends and their hindrances made before.
std::optional<ProjectSplit> _calculate_fiedler(const Wiring& wiring);

}  // namespace orrivane
