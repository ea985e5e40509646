#pragma once

#include <string>
#include <string_view>

#include "support/prompt.h"

namespace orrivane {

/// The answer to a question about the system, drawn from the guide that ships beside the programs. `prompt` has the
/// slots `guide` and `question`. Throws std::runtime_error, in words that may be shown, when the guide is missing or
/// the model says nothing.
std::string answer_from_guide(const Prompt& prompt, std::string_view question);

}  // namespace orrivane
