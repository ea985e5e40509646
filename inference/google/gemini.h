#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tools.h"

/// The Gemini API, paid for by a key. Every call throws when it fails and is safe from many threads.
namespace orrivane {

/// A reply that is cut off is asked for once more with a higher limit, and then taken as it is. A safety stop throws
/// SafetyFilterTriggered.
std::string call_gemini(std::string_view prompt, const CallOptions& options);
/// The same for JSON. A reply that doesn't parse comes back as text.
Json call_gemini_json(std::string_view prompt, const CallOptions& options);

std::string call_gemini_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options);

}  // namespace orrivane
