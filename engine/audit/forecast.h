#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/track.h"
#include "graph_store/driver.h"

namespace orrivane {

/// Where the graph would most easily fall in two.
struct FiedlerSplit {
  double algebraic_connectivity = 0.0;
  std::string bisection_risk = "STABLE";
  std::vector<std::string> side_a;
  std::vector<std::string> side_b;
};

/// The axis along which past vetoes recur.
struct VetoAxis {
  std::vector<std::pair<std::string, double>> top_nodes;  ///< Names with their loadings.
  double pc1_variance = 0.0;
  std::int64_t veto_count = 0;
};

/// Records what the graph foresaw at a verdict, as one new node with every property set. With neither summary nothing
/// is written. A failure is printed, not thrown.
void write_manifold_forecast(KuzuDriver& driver, const std::optional<FiedlerSplit>& fiedler,
                             const std::optional<VetoAxis>& pca, std::string_view verdict_context,
                             Track orrivane_mode = Track::INDIVIDUAL);

}  // namespace orrivane
