#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/proximity.h"

/// Which basal end something lies nearest to, by meaning alone. Ends without a vector are skipped, of two equally near
/// the first wins, and a vector of another size throws std::invalid_argument.
namespace orrivane {

/// The graph's basal ends with the vectors of their names. Build it once for a graph and keep it. Throws
/// EmbeddingError.
ManifoldMap get_manifold_map(KuzuDriver& driver);

struct Reflex {
  bool alarm = false;
  double max_sim = 0.0;
  std::optional<std::string> target_pillar;  ///< Nothing when no similarity is above zero.
};

/// The alarm sounds when the input is more similar to an end than `epsilon`. Throws EmbeddingError.
Reflex check_bip_reflex(std::string_view user_input, const ManifoldMap& fen_embeddings, double epsilon = 0.65);

struct SemanticParent {
  Proximity parent;
  bool searched = false;       ///< False for a vector of zeros or a map without ends.
  bool nearest_found = false;  ///< False when the parent is ROOT_AGENCY for want of a near end.
};

/// Where a new node hangs: the nearest end, or ROOT_AGENCY when none is more similar than 0.2. The score is the best
/// that was found, either way. Prints nothing.
SemanticParent semantic_anchor(std::span<const float> vector, const ManifoldMap& fen_embeddings);

/// The same parent, said as it is found.
Proximity find_semantic_parent(std::span<const float> vector, const ManifoldMap& fen_embeddings);

}  // namespace orrivane
