#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "physics/impact.h"

/// The number behind the verdict on a maxim; docs/physics.md explains it.
namespace orrivane {

struct Distress {
  std::string node;
  double amplitude = 0.0;

  bool operator==(const Distress&) const = default;
};
ORRIVANE_TO_JSON(Distress, node, amplitude)

struct Incoherence {
  double score = 0.0;                      ///< From 0 to 1.
  std::vector<Distress> cascade_distress;  ///< Where the harm is felt, strongest first. Empty only without harm.
};

/// Keys outside the manifold are ignored, but a map that holds only "total_ie" scores that value. The graph's weights
/// shape the distress and never the score. Throws std::invalid_argument for an impact that is not finite.
Incoherence compute_executive_incoherence(const ImpactMap& impact_map, KuzuDriver* driver = nullptr);

}  // namespace orrivane
