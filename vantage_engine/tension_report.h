#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "graph_store/driver.h"

/// Where the members of a graph work against each other. A suppression path is a Leaf of one member that hinders a Leaf
/// of another, which furthers a basal end; its score is the product of the two weights.
namespace orrivane {

/// Two members, in ascending order, and the sum of the paths between them in either direction.
struct ContributorPair {
  std::string first;
  std::string second;
  double tension = 0.0;
};

/// One path. A Leaf without a name is "Unnamed".
struct TensionHotNode {
  std::string source_contrib;
  std::string source_node;
  std::string target_contrib;
  std::string target_node;
  std::string basal_end;
  double score = 0.0;  ///< To 4 places.
};

/// Each list is highest first.
struct TensionReport {
  std::vector<ContributorPair> contributor_pairs;
  OrderedMap<double> pillar_stress;       ///< The sum of the paths into each end.
  std::vector<TensionHotNode> hot_nodes;  ///< The ten worst paths.
  double total_tension = 0.0;             ///< To 4 places.
  std::size_t hinders_count = 0;          ///< Of paths, not of edges.
};

/// Leaves of any status count, but only those of a member. A failed read is printed and gives the empty report.
TensionReport get_tension_report(KuzuDriver& driver);

}  // namespace orrivane
