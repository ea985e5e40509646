#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The genuine trade-off between the assessed options in two to four plain sentences, in the person's own ends and
/// domains; never a score or a verdict. `options_results` is a list of OptionAssessment as JSON. Never throws for the
/// model: without a reply it gives a fixed sentence, and a reply that is only a chat template's marker cleans to "".
std::string generate_decide_narrative(const Json& options_results, std::string_view situation = "",
                                      std::string_view context_block = "");

}  // namespace orrivane
