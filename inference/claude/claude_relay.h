#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tools.h"

/// Anthropic's Messages API, streamed. It takes no temperature: the call type sets a reasoning effort instead.
/// Every call throws when it fails or is declined, and is safe from many threads.
namespace orrivane {

struct ClaudeRefusal : ProviderError {
  explicit ClaudeRefusal(std::string category, std::string explanation = "");
  std::string category;
  std::string explanation;
};

/// `max_tokens` is sent as it is, and a reply that it cuts off is taken as it comes.
std::string call_claude(std::string_view prompt, const CallOptions& options);
/// The same for JSON. A reply that holds none gives the error record.
Json call_claude_json(std::string_view prompt, const CallOptions& options);

std::string call_claude_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options);

/// The model that a call made now would use.
std::string claude_model();

/// Whether the operator has set a key of their own for this provider.
bool claude_operator_key();

}  // namespace orrivane
