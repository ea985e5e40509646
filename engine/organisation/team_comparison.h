#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace orrivane {

/// The response when the call that reads the data failed.
inline constexpr std::string_view TEAM_COMPARISON_UNAVAILABLE = "[Team comparison unavailable — Gemini error]";

/// One of the two is set.
struct TeamComparisonResult {
  std::optional<std::string> response;      ///< Empty when the counselor's call failed.
  std::optional<std::string> search_query;  ///< Search for this, and take the turn again with the results.
};
ORRIVANE_TO_JSON(TeamComparisonResult, response, search_query)

/// One turn of talking a team through the fairness of its options: a model reads the data, then explains it.
/// `options_cache` is a list of OrgOptionAssessment as JSON, and `history` the dialogue's lines. Never throws for the
/// model.
TeamComparisonResult run_team_comparison_turn(const Json& options_cache, const std::vector<std::string>& history,
                                              std::string_view user_input, std::string_view search_context = "");

}  // namespace orrivane
