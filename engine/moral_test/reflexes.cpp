/*
 * Finds which end's vector points closest to a given one, and turns that into an alarm or a place
 * to hang a node. Both uses share one cosine search, and each holds the best score against its own
 * threshold. The caller builds the map of ends beforehand and passes it in.
 */
#include "engine/moral_test/reflexes.h"

#include "support/console.h"

namespace orrivane {
namespace {

constexpr auto FALLBACK_ANCHOR = "ROOT_AGENCY";
constexpr double ANCHOR_THRESHOLD = 0.2;

/// Without an id when no similarity is above zero.
Proximity nearest_end(std::span<const float> vector, const ManifoldMap& ends) {
  Proximity nearest;
  for (const auto& [id, end] : ends) {
    if (!end.embedding || end.embedding->empty()) continue;
    if (const double similarity = cosine(vector, *end.embedding); similarity > nearest.score)
      nearest = {id, similarity};
  }
  return nearest;
}

}  // namespace

ManifoldMap get_manifold_map(KuzuDriver& driver) {
  const EmbeddingModel model = embedding_model();
  return get_manifold_map_kuzu(driver, [&](const std::string& name) { return model.encode(name); });
}

Reflex check_bip_reflex(std::string_view user_input, const ManifoldMap& fen_embeddings, double epsilon) {
  const Proximity nearest = nearest_end(embedding_model().encode(user_input), fen_embeddings);
  // The target is named even when the alarm is silent: with the default epsilon, a best similarity
  // of 0.4 gives its end and alarm false.
  return {nearest.score > epsilon, nearest.score, nearest.id.empty() ? std::nullopt : std::optional(nearest.id)};
}

SemanticParent semantic_anchor(std::span<const float> vector, const ManifoldMap& fen_embeddings) {
  // Cosine similarity divides by the vector's length, so a vector of zeros has none to compare. An
  // empty span passes all_of too and leaves the same way.
  const bool is_zero = std::ranges::all_of(vector, [](float component) { return component == 0.0F; });
  if (is_zero || fen_embeddings.empty()) return {.parent = {FALLBACK_ANCHOR, 0.0}};
  const Proximity nearest = nearest_end(vector, fen_embeddings);
  if (nearest.score > ANCHOR_THRESHOLD) return {.parent = nearest, .searched = true, .nearest_found = true};
  // A best similarity of 0.15 gives ROOT_AGENCY with the score 0.15, which was measured against
  // the rejected end.
  return {.parent = {FALLBACK_ANCHOR, nearest.score}, .searched = true};
}

Proximity find_semantic_parent(std::span<const float> vector, const ManifoldMap& fen_embeddings) {
  const SemanticParent anchor = semantic_anchor(vector, fen_embeddings);
  if (anchor.nearest_found) {
    console::line("[*] SEMANTIC SEARCH: Closest anchor found: '{}' (Sim: {:.4f})", anchor.parent.id,
                  anchor.parent.score);
  } else if (anchor.searched) {
    console::line("[!] SEMANTIC SEARCH: No strong anchor found. Anchoring to ROOT_AGENCY.");
  }
  return anchor.parent;
}

}  // namespace orrivane
