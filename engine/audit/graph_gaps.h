#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// The more severe first.
enum class GapStrain { ELEVATED, MODERATE };
constexpr auto names_of(GapStrain) { return std::array{"elevated", "moderate"}; }

/// A Bough that recent verdicts have strained and that holds too little to reason from.
struct GraphGap {
  std::string bough_id;
  std::string bough_label;
  int tier = 1;  ///< 1: no Branch furthers it. 2: it has Branches but no active Leaf.
  GapStrain strain = GapStrain::MODERATE;
  int branch_count = 0;
  int leaf_count = 0;
};
ORRIVANE_TO_JSON(GraphGap, bough_id, bough_label, tier, strain, branch_count, leaf_count)

/// The gaps by the 20 newest verdicts, most severe first. None without a driver; a failure is printed and gives none.
std::vector<GraphGap> compute_graph_gaps(KuzuDriver* driver);

}  // namespace orrivane
