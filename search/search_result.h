#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace orrivane {

struct TruthAnchor {
  std::string fact;  ///< The first 300 characters of what the page says.
  std::string title;
  std::string source;
  double pedigree = 0.5;  ///< The service's score, to 2 places.
};
ORRIVANE_TO_JSON(TruthAnchor, fact, title, source, pedigree)

/// VERIFIED when the service gave a direct answer, and UNKNOWN when the search failed.
enum class ClaimValidity { VERIFIED, PARTIAL, UNKNOWN };
constexpr auto names_of(ClaimValidity) { return std::array{"VERIFIED", "PARTIAL", "UNKNOWN"}; }

struct SearchVerdict {
  std::string summary;
  double confidence = 0;
  ClaimValidity claim_validity = ClaimValidity::UNKNOWN;
};
ORRIVANE_TO_JSON(SearchVerdict, summary, confidence, claim_validity)

struct SearchResult {
  std::string query;
  double ie_score_at_query = 0;
  std::string direct_answer;
  std::vector<TruthAnchor> truth_anchors;  ///< The first five results.
  SearchVerdict verdict;
  std::vector<std::string> sources;  ///< The address of every result.
  /// Set when no search took place: why it failed, or empty when the client is unavailable. It never holds the key.
  std::optional<std::string> error;
};

/// A failed search has `error` and no `ie_score_at_query`; any other, the reverse.
void to_json(Json& out, const SearchResult& result);

}  // namespace orrivane
