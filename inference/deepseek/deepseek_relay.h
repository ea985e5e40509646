#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tools.h"

/// DeepSeek's Chat Completions API, with reasoning always on.
/// Every call throws when it fails or is declined, and is safe from many threads.
namespace orrivane {

struct DeepSeekRefusal : ProviderError {
  explicit DeepSeekRefusal(std::string message = "");
  std::string message;
};

/// A reply that spent its whole budget on reasoning is asked for once more, with twice the budget.
std::string call_deepseek(std::string_view prompt, const CallOptions& options);
/// The same for JSON. A reply that holds none gives the error record.
Json call_deepseek_json(std::string_view prompt, const CallOptions& options);

std::string call_deepseek_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                     const ToolExecutor& tool_executor, const ToolLoopOptions& options);

/// The model that a call made now would use.
std::string deepseek_model();

/// Whether the operator has set a key of their own for this provider.
bool deepseek_operator_key();

}  // namespace orrivane
