#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "embedding/embedding.h"
#include "graph_store/manifold_map.h"

/// Placing a text among the ends by its meaning, without a model call.
namespace orrivane {

/// The text's vector. Never throws: the empty text gives zeros, and so does a failure, which is printed.
Embedding get_embedding(std::string_view text);

struct Proximity {
  std::string id;
  double score = 0.0;  ///< The cosine.
};

/// The `top_k` ends nearest to the description, best first; equal ones keep the map's order. An end without a vector
/// is skipped. Throws when the description can't be embedded.
std::vector<Proximity> get_proximity_ranking(std::string_view description, const ManifoldMap& fen_embeddings,
                                             std::size_t top_k = 3);

}  // namespace orrivane
