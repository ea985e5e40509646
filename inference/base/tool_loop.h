#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/base/tools.h"

/// The tool-calling loop of every provider. A provider supplies the two steps that touch its wire format.
namespace orrivane {

struct ToolCall {
  std::string id;
  std::string name;
  Json arguments;
  std::string result;  ///< Filled in by the loop.
};

struct ModelTurn {
  std::optional<std::string> text;  ///< Nothing leaves the text of an earlier turn standing.
  std::vector<ToolCall> calls;
};

struct ToolConversation {
  std::string_view tag;  ///< "CLAUDE" prints as "[CLAUDE TOOLS]: ".
  /// Sends the conversation so far, and adds the model's turn to it.
  std::function<ModelTurn()> ask;
  /// Adds the results of that turn's calls.
  std::function<void(const std::vector<ToolCall>&)> report;
};

/// The model's last text, once it calls no tool or the iterations are used up. A tool that fails does not end the
/// loop; a failure of `ask` does, and passes through.
std::string run_tool_loop(const ToolConversation& conversation, const ToolExecutor& tool_executor, int max_iterations);

/// The JSON schema of a tool's arguments. Google writes the names of the two types in capitals.
Json parameter_schema(const ToolSpec& tool, std::string_view object_type = "object",
                      std::string_view string_type = "string");

}  // namespace orrivane
