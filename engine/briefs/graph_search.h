#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// Searching a graph by meaning, for a model's tools. A search answers with JSON text: its `matches`, best first, and a
/// `note` when there are none. What can't be read, a missing graph included, is searched as empty. A failure of the
/// embedding model is thrown.
namespace orrivane {

struct SearchLimits {
  std::size_t top_k = 5;
  double floor = 0.15;  ///< The least cosine of a match.
};

/// Among the active Leaves and the Branches under a Bough. A match has `id`, `kind`, `name`, `desc` and `bough`.
std::string _query_graph_semantic(KuzuDriver* driver, std::string_view query, const SearchLimits& limits = {});

/// Among the Leaves that were completed or let go. A match has `name`, `desc`, `status` as a phrase, and `when`, the
/// month in which it ended.
std::string _query_past_ends(KuzuDriver* driver, std::string_view query, const SearchLimits& limits = {});

struct Closeness {
  std::size_t index = 0;
  double similarity = 0.0;
};

/// Every text by its cosine with the query, closest first; equal ones keep their order. Empty when the query's vector
/// is zero.
std::vector<Closeness> rank_by_meaning(std::string_view query, const std::vector<std::string>& texts);

}  // namespace orrivane
