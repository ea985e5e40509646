#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tools.h"

/// Gemini through Vertex AI, on the operator's account. Every call throws when it fails and is safe from many threads.
namespace orrivane {

/// The scheme and host of Vertex AI for a location: "global", a multi-region ("us", "eu") or a region.
std::string vertex_origin(std::string_view location);

/// A prompt that Google blocks, with no text in any candidate, throws SafetyFilterTriggered, as a safety stop does.
/// Makes up to four attempts: after a rate limit or an outage, and with a higher limit after a reply that was cut off.
/// Each wait for data gives up after `timeout_s`, and no retry is begun that would reach `total_budget_s`. A safety
/// stop throws SafetyFilterTriggered.
std::string call_vertex(std::string_view prompt, const CallOptions& options);
/// The same for JSON. A reply that doesn't parse comes back as text.
Json call_vertex_json(std::string_view prompt, const CallOptions& options);

std::string call_vertex_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options);

}  // namespace orrivane
