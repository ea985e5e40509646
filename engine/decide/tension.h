#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// Counsel on the tension as the person states it, in four moves: what they saw rightly, what the graph shows that
/// they didn't name, paths forward, and a reframe only where one is real. `options_cache` is a list of
/// OptionAssessment as JSON. The model's reply as it came; the empty text when the call failed.
std::string run_tension_analysis(const Json& options_cache, std::string_view tension_statement,
                                 std::string_view context_block = "", std::string_view search_context = "",
                                 std::string_view situation = "");

}  // namespace orrivane
