#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "physics/impact.h"
#include "physics/verdict.h"

/// A quick structural reading of the manifold. Despite its name, `integrity_entropy` is 1 at best and falls with
/// damage.
namespace orrivane {

/// At or below this, the reading is SOFT_FAIL.
inline constexpr double IE_WARNING = 0.55;

struct IntegrityInputs {
  ImpactMap impact_report;
  OrderedMap<double> stress_deltas;  ///< Only these nodes are weighed for damage.
  OrderedMap<double> node_tiers;     ///< A node without one has tier 3.
  Json shadow_audit;                 ///< Anything that a caller attaches. Only its presence is reported.
};

struct IntegrityReport {
  double integrity_entropy = 1.0;  ///< Negative when a stress exceeds 1.
  Verdict decision = Verdict::APPROVED;
  double coherence = 1.0;  ///< The share of the impact that is positive.
  double peak_strain = 0.0;
  std::vector<std::string> details;  ///< A finding for each damaged node, in the order of the deltas.
  bool shadow_audit_linked = false;
};

IntegrityReport calculate_integrity_metrics(const IntegrityInputs& inputs);

struct IntegrityStatus {
  double integrity_entropy = 1.0;
  std::size_t node_count = 0;
  std::optional<Verdict> decision;  ///< Nothing when the weights could not be read, which is printed.
  std::string state_report = "MATH_MISMATCH";
};

/// The reading of a graph's stored weights. Never throws.
IntegrityStatus get_integrity_metrics(KuzuDriver& driver);

}  // namespace orrivane
