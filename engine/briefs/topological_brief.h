#pragma once

#include <string>
#include <string_view>

#include "graph_store/manifold_map.h"
#include "physics/impact.h"

namespace orrivane {

/// For the counsel after a failed test: which ends the principle damages, which the person's underlying end is
/// reaching for, and how the two relate. Names only, never scores. May be empty.
std::string build_topological_brief(std::string_view latent_end, const ImpactMap& impact_report,
                                    const ManifoldMap& fen_embeddings);

}  // namespace orrivane
