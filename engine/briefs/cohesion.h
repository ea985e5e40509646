#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"

/// How well a person's projects hold their Boughs together. Two Boughs are joined by every project, of any status,
/// that reaches both, directly or through a Branch.
namespace orrivane {

/// With fewer projects that join Boughs, there is nothing to say.
inline constexpr std::size_t COHESION_MIN_BRIDGES = 3;

struct CohesionBridge {
  std::string project;                            ///< Its name, or its id when it has none.
  std::vector<std::array<std::string, 2>> pairs;  ///< Its Boughs on opposite sides, all in the order of their ids.
};
ORRIVANE_TO_JSON(CohesionBridge, project, pairs)

struct LoadBearingProject {
  std::string project;
  int boughs = 0;
  double drop = 0.0;  ///< How much `ncut` would fall without it; negative when it would rise.
};
ORRIVANE_TO_JSON(LoadBearingProject, project, boughs, drop)

struct BoughCohesion {
  double ncut = 0.0;                ///< The least normalised cut: 0 when the sides share no project.
  std::vector<std::string> side_a;  ///< The side of the first joined Bough. Both are sorted by id.
  std::vector<std::string> side_b;
  std::vector<std::string> isolated;             ///< Reached, but joined to no other; in the manifold's order.
  std::vector<CohesionBridge> bridges;           ///< The projects that span the two sides.
  std::vector<LoadBearingProject> load_bearing;  ///< Every project that joins Boughs, largest drop first.
};
ORRIVANE_TO_JSON(BoughCohesion, ncut, side_a, side_b, isolated, bridges, load_bearing)

/// The exact weakest division, in time linear in the graph. Nothing when too few projects join Boughs, or when the
/// graph can't be read, which is printed.
std::optional<BoughCohesion> compute_bough_cohesion(KuzuDriver& driver);

}  // namespace orrivane
