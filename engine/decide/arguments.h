#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decide/assessment.h"

namespace orrivane {

/// The person's reasons for each option, restructured: for each, `name`, `stated_premises`, `implicit_premises` and
/// `flags`, and across them `cross_tensions`; the model's record, kept whole, once its "options" hold a record. A
/// failure is the record {"_error": text}, so test for `_error` first. Never throws once the prompt is built.
Json restructure_arguments(const std::vector<DecideOption>& options, std::string_view raw_arguments,
                           const std::optional<std::string>& correction = std::nullopt);

/// The structure in a box 60 characters wide, lines joined by "\n". Any shape gives a box; a word longer than a row
/// stands alone and sticks out.
std::string _format_restructure_display(const Json& restructured);

}  // namespace orrivane
