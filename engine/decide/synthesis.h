#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// What the opening is when the model gave no reading of the gap: no counsel, so no turn of the dialogue.
inline constexpr std::string_view SYNTHESIS_FALLBACK =
    "Let me share what the graph shows, given the reasoning you've confirmed.";

/// The first turn of the comparison: three or four sentences naming the gap between what the person argued and what
/// their graph shows, ending in a question. `options_cache` is a list of OptionAssessment as JSON and
/// `argument_structure` the confirmed structure, or null; without one, `unstructured_reasons` are the person's reasons
/// as they typed them, which the model is told were never structured. Never empty and never throws for the model: a
/// failed reading gives `SYNTHESIS_FALLBACK`, a failed voice the reading's own insight.
std::string generate_wisdom_synthesis_opening(const Json& options_cache, const Json& argument_structure,
                                              std::string_view context_block = "",
                                              std::string_view unstructured_reasons = "");

}  // namespace orrivane
