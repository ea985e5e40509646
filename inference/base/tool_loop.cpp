#include "inference/base/tool_loop.h"

#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string run_tool(const ToolExecutor& tool_executor, const ToolCall& call) try {
  if (!call.arguments.is_object()) throw std::invalid_argument("the arguments are not a JSON object");
  return tool_executor(call.name, call.arguments);
} catch (const std::exception& error) {
  return fmt::format("[Tool error: {}]", error.what());
}

}  // namespace

std::string run_tool_loop(const ToolConversation& conversation, const ToolExecutor& tool_executor, int max_iterations) {
  std::string last_text;
  for (int iteration = 1; iteration <= max_iterations; ++iteration) {
    ModelTurn turn = conversation.ask();
    if (turn.text) last_text = text::strip(*turn.text);
    if (turn.calls.empty()) {
      console::line("[{} TOOLS]: completed in {} iteration(s)", conversation.tag, iteration);
      return last_text;
    }
    for (ToolCall& call : turn.calls) {
      call.result = run_tool(tool_executor, call);
      console::line("[{} TOOLS]: called {}({})", conversation.tag, call.name, json::plain_text(call.arguments));
    }
    conversation.report(turn.calls);
  }
  console::line("[{} TOOLS]: max_iterations ({}) reached — returning last text", conversation.tag, max_iterations);
  return last_text;
}

Json parameter_schema(const ToolSpec& tool, std::string_view object_type, std::string_view string_type) {
  Json properties = Json::object();
  for (const auto& [name, description] : tool.parameters) {
    properties[name] = {{"type", string_type}, {"description", description}};
  }
  return {{"type", object_type}, {"properties", properties}};
}

}  // namespace orrivane
