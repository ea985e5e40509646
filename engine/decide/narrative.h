#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The genuine trade-off between the assessed options in two to four plain sentences, in the person's own ends and
/// domains; never a score or a verdict. `options_results` is a list of OptionAssessment as JSON. Never throws for the
/// model: without a reply it gives a fixed sentence, and a reply that is only a chat template's marker cleans to "".
std::string generate_decide_narrative(const Json& options_results, std::string_view situation = "",
                                      std::string_view context_block = "");

/// The same narrative, or nothing when the model gave no reply: for a caller that shows the narrative alone, where
/// the fixed sentence would point to an assessment that isn't there.
std::optional<std::string> decide_narrative_if_written(const Json& options_results, std::string_view situation = "",
                                                       std::string_view context_block = "");

}  // namespace orrivane
