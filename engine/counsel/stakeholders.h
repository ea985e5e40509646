#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "graph_store/manifold_map.h"

namespace orrivane {

/// The contributors' Leaves whose ends the maxim strains: a heading, then a "•" line for each, the most strained first.
/// Without `top_k` all are listed. Empty when there are none, and after a failure, which is printed.
std::string get_conflicting_stakeholder_context(std::string_view proposed_maxim_text, const ManifoldMap& fen_embeddings,
                                                KuzuDriver& driver, std::optional<std::size_t> top_k = 5);

}  // namespace orrivane
