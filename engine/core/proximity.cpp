/*
 * Embeds text and compares it with the ends' stored vectors by cosine; the ranking calls the model
 * directly, so a failure there reaches the caller instead of becoming zeros.
 */
#include "engine/core/proximity.h"

#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {

Embedding get_embedding(std::string_view text) {
  Embedding vector(EMBEDDING_SIZE);
  // The result is assigned only after `encode` returns, so a throw leaves the initial zeros.
  if (!text.empty()) guarded("[VECTOR ERROR]: ", [&] { vector = embedding_model().encode(text); });
  return vector;
}

std::vector<Proximity> get_proximity_ranking(std::string_view description, const ManifoldMap& fen_embeddings,
                                             std::size_t top_k) {
  const Embedding described = embedding_model().encode(description);
  std::vector<Proximity> ranking;
  for (const auto& [id, end] : fen_embeddings) {
    if (end.embedding && !end.embedding->empty()) ranking.push_back({id, cosine(described, *end.embedding)});
  }
  std::ranges::stable_sort(ranking, std::greater{}, &Proximity::score);
  return lists::first(ranking, top_k);
}

}  // namespace orrivane
