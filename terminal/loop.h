#pragma once

#include <string>

#include "engine/core/track.h"
#include "graph_store/manifold_map.h"

namespace orrivane {

/// Holds one person's conversation on the console until they leave. The end of input at the prompt, Interrupted and any
/// failure that no gate catches pass through; the end of input at a question inside a turn ends only that turn.
void chat_with_orrivane_engine(KuzuDriver& driver, const ManifoldMap& fen_embeddings,
                               Track orrivane_mode = Track::INDIVIDUAL, const std::string& contributor_tag = "");

}  // namespace orrivane
