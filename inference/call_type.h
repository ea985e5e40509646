#pragma once

#include <string_view>

#include "inference/base/call.h"

namespace orrivane {

/// Reads the type off marker phrases anywhere in the prompt, the person's own words included.
CallType classify_call_type(std::string_view prompt);

}  // namespace orrivane
