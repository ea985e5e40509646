#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tools.h"

/// OpenAI's Responses API. It takes no temperature: the call type sets a reasoning effort instead.
/// Every call throws when it fails or is declined, and is safe from many threads.
namespace orrivane {

struct OpenAIRefusal : ProviderError {
  explicit OpenAIRefusal(std::string message = "");
  std::string message;
};

/// A reply that spent its whole budget on reasoning is asked for once more, with twice the budget.
std::string call_openai(std::string_view prompt, const CallOptions& options);
/// The same for JSON. A reply that holds none gives the error record.
Json call_openai_json(std::string_view prompt, const CallOptions& options);

std::string call_openai_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options);

/// The model that a call made now would use.
std::string openai_model();

/// Whether the operator has set a key of their own for this provider.
bool openai_operator_key();

}  // namespace orrivane
