#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/manifold_map.h"

namespace orrivane {

struct WeldRequest {
  std::string entity;  ///< The proposed name, which the person may change.
  std::string category;
  std::string description;
  std::string contributor;  ///< On the organisation track, the member whose Leaf a new one is; empty on the individual.
};

struct WeldedEnd {
  std::string end_id;
  double weight = 0.0;
};

struct WeldResult {
  bool success = false;
  bool cancelled = false;  ///< The person chose not to create it, or their input ended; nothing failed.
  std::optional<std::string> project_id;
  std::string name;                       ///< The name as the person left it; empty on a failure.
  std::vector<WeldedEnd> connected_ends;  ///< In the order chosen; an end may appear twice.
};

/// Asks at the terminal which basal ends a new Leaf furthers, suggesting the three nearest, and writes it with its
/// edges, all or nothing. A name that gives an existing id adds the edges to that Leaf; on the organisation track only
/// to the member's own, and a name that gives another's Leaf is asked for again. The end of input cancels.
/// The geometry is the caller's to recalculate. A failure of the embedding model is thrown.
WeldResult create_project_with_charitable_weld(KuzuDriver& driver, const WeldRequest& request,
                                               const ManifoldMap& fen_embeddings);

/// An end with its kind: "[PILLAR] Care", "[FOUNDATION] Root Justice".
std::string end_with_kind(std::string_view end_id);

}  // namespace orrivane
