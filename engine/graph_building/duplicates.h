#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// Whether a graph already holds an end that says the same thing. Gather once for a batch of writes, and append each
/// end that is written before checking the next.
namespace orrivane {

inline constexpr double DUPLICATE_SIMILARITY = 0.82;

struct DedupEntry {
  std::string id;
  std::string text;
};

/// The text by which an end is compared.
std::string comparison_text(std::string_view name, std::string_view description);

/// Every Branch and then every Leaf, whatever its owner and status. A failed read gives what was gathered before it.
std::vector<DedupEntry> _e2_fetch_existing_for_dedup(KuzuDriver& driver);

struct DuplicateCheck {
  std::optional<std::string> duplicate_of;  ///< The id of the closest entry, when it reaches the threshold.
  double similarity = 0.0;                  ///< Of the closest entry, duplicate or not.
};

/// Of equally close entries the first counts. A failure of the embedding model is thrown.
DuplicateCheck _e2_is_duplicate(const std::string& candidate_text, const std::vector<DedupEntry>& existing,
                                double threshold = DUPLICATE_SIMILARITY);

}  // namespace orrivane
