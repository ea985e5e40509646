#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace orrivane {

/// One of the two is set.
struct ComparisonTurnResult {
  std::optional<std::string> response;      ///< The counsellor's reply; empty when the model gave none.
  std::optional<std::string> search_query;  ///< Search for this, and take the turn again with the results.
  /// The reading or the reply failed: `response` is empty, says so, or asks on, and is no counsel to keep in the
  /// dialogue.
  bool unavailable = false;
};
ORRIVANE_TO_JSON(ComparisonTurnResult, response, search_query)

/// One turn of the Socratic comparison of a person's assessed options: a model names the tension and the move, then
/// speaks. `options_cache` is a list of OptionAssessment as JSON, `history` the dialogue's lines and
/// `argument_structure` the confirmed structure of `restructure_arguments`, or null. Reads no graph and never throws
/// for the model; a failed reading says the comparison is unavailable.
///
/// The caller searches at most once a turn: a second request for a search also comes back as a query.
ComparisonTurnResult run_wisdom_comparison_turn(const Json& options_cache, std::string_view context_block,
                                                const std::vector<std::string>& history, std::string_view user_input,
                                                std::string_view search_context = "",
                                                const Json& argument_structure = nullptr);

}  // namespace orrivane
