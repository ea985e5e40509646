#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "physics/incoherence.h"

/// How a rated maxim or option reaches below the manifold, into the person's own Leaves and Branches. These only read,
/// and never change a score.
namespace orrivane {

/// One node's attachment to one affected Bough.
struct ExposedEnd {
  std::string node_id;
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::string type;  ///< "Project" or "PersonalEnd".
  std::string bough;
  Severity severity = Severity::NEUTRAL;  ///< The Bough's own rating, else its Root's.
  double weight = 0.0;
  double contribution = 0.0;
};
ORRIVANE_TO_JSON(ExposedEnd, node_id, name, desc, type, bough, severity, weight, contribution)

/// Both lists have the largest contribution first.
struct PersonalExposure {
  double score = 0.0;                      ///< Positive is harm, negative is benefit.
  std::vector<ExposedEnd> furthered_ends;  ///< They further a Bough that is harmed.
  std::vector<ExposedEnd> hindered_ends;   ///< They further a Bough that is strengthened.
};
ORRIVANE_TO_JSON(PersonalExposure, score, furthered_ends, hindered_ends)

/// Counts every Branch, and each Leaf that is active or has no status. Empty without a graph, and after a failed read,
/// which is printed.
PersonalExposure compute_pc_personal(KuzuDriver* driver, const ImpactList& impact_list);

/// The distressed Boughs, in their order, when no "ACTIVE" Leaf furthers any of them directly. Empty when one does, so
/// that the maxim is anchored. Throws GraphError when the Leaves can't be read: no anchor is found in a graph unread.
std::vector<std::string> check_anchor_gap(KuzuDriver& driver, const std::vector<Distress>& cascade_distress);

}  // namespace orrivane
