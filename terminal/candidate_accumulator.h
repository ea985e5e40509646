#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "embedding/embedding.h"
#include "graph_store/manifold_map.h"

/// Gathers what the person says they want or are working on, as candidates for their graph. It calls no model.
namespace orrivane {

struct HarvestedCandidate {
  std::string normalized;  ///< As first said, less the "I want to".
  Embedding embedding;
  int mentions = 1;
  std::string nearest_end;  ///< The name of the end that a commit anchors it to.
  double nearness = 0.0;    ///< To the nearest end, even when that is not near enough to anchor it.
  bool is_near = false;     ///< False when it is anchored to Agency for want of a near end.
};

class CandidateBuffer {
 public:
  CandidateBuffer(EmbeddingModel embedding_model, const ManifoldMap& fen_embeddings)
      : embedding_model_(std::move(embedding_model)), fen_embeddings_(fen_embeddings) {}

  /// Picks such statements out of one turn. One that says nearly the same as an earlier one counts as its mention.
  void observe_turn(std::string_view user_input);

  bool has_candidates() const { return !candidates.empty(); }
  /// The most often mentioned first, and among those the nearest to a basal end.
  std::vector<HarvestedCandidate> get_ranked_candidates() const;

  OrderedMap<HarvestedCandidate> candidates;  ///< By `normalized`.

 private:
  void observe_statement(const std::string& statement);

  EmbeddingModel embedding_model_;
  const ManifoldMap& fen_embeddings_;
};

/// Numbered from 1.
std::string format_candidates_for_display(const std::vector<HarvestedCandidate>& ranked);
/// Asks the model to say what the candidates have in common.
std::string build_candidates_prompt(const std::vector<HarvestedCandidate>& ranked, std::string_view context_summary);

}  // namespace orrivane
