/*
 * Writes a search result as JSON, leaving out the key that doesn't apply.
 */
#include "search/search_result.h"

namespace orrivane {

void to_json(Json& out, const SearchResult& result) {
  out = {{"query", result.query}};
  // Presence decides, not text: an empty `error` still means a failed search.
  if (!result.error) out["ie_score_at_query"] = result.ie_score_at_query;
  out["direct_answer"] = result.direct_answer;
  out["truth_anchors"] = result.truth_anchors;
  out["verdict"] = result.verdict;
  out["sources"] = result.sources;
  if (result.error) out["error"] = *result.error;
}

}  // namespace orrivane
