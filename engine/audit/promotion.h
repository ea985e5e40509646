#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/manifold_map.h"

/// The gate through which an idea from a terminal conversation becomes a Leaf. The model only puts the idea into words;
/// whether it may enter is computed. A score at the veto limit or above is refused, and so is a maxim that can't be
/// scored; any other is offered to the person for welding. Failures of the graph or the embedding model are thrown.
namespace orrivane {

/// How well an idea of this incoherence sits with the ends, in words for the person.
std::string_view coherence_label(double score);

/// A Leaf that either welds is the contributor's: the member's tag on the organisation track, empty on the individual.
///
/// Distils the exploration that has just ended into a maxim, and takes that to the gate. True when it was welded.
///
/// An exploration that was opened to ground a moral evaluation welds nothing: its maxim and coherence go into
/// `dialogue_state`, for that evaluation to resume with, and the result is true.
bool attempt_metabolic_promotion(KuzuDriver& driver, const std::vector<std::string>& context_buffer,
                                 Json& dialogue_state, const ManifoldMap& fen_embeddings, std::string_view contributor);

struct DeclaredProject {
  std::string formal_maxim;
  std::string latent_end;
  std::string topic;
  std::string category;  ///< May be empty.
};

/// Takes a project that the person has declared straight to the gate. True when it was welded.
bool attempt_metabolic_promotion_direct(KuzuDriver& driver, const DeclaredProject& project,
                                        const ManifoldMap& fen_embeddings, std::string_view contributor);

}  // namespace orrivane
