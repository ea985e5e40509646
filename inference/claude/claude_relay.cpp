#include "inference/claude/claude_relay.h"

#include "inference/base/relay.h"
#include "inference/base/relay_json.h"
#include "inference/base/tool_loop.h"
#include "inference/claude/message_stream.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

OrderedMap<std::string> headers(const std::string& key) {
  return {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
}

const Relay CLAUDE{
    .provider = Provider::CLAUDE,
    .label = "Claude",
    .key_variable = "ANTHROPIC_API_KEY",
    .key_settings = {"CLAUDE_API"},
    .missing_key =
        "Claude API key not found. Set CLAUDE_API in orrivane_config or the ANTHROPIC_API_KEY environment variable.",
    .session_model = &InferenceContext::claude_model,
    .model_setting = "CLAUDE_MODEL",
    .default_model = "claude-opus-5",
    .base_url_setting = "ANTHROPIC_BASE_URL",
    .default_base_url = "https://api.anthropic.com",
    .path = "/v1/messages",
    .headers = headers,
    .decode = assemble_message,
    .prices = {{"claude-opus-5", {5.0, 25.0}},
               {"claude-opus-4-8", {5.0, 25.0}},
               {"claude-sonnet-5", {3.0, 15.0}},
               {"claude-haiku-4-5", {1.0, 5.0}}},
};

/// Always streamed: the heavier calls ask for more output than the service will produce in one silent wait.
Json request_body(const RelayCall& call, std::string_view prompt, int max_tokens) {
  return {
      {"model", call.model()},
      {"max_tokens", max_tokens},
      {"output_config", {{"effort", call.effort()}}},
      {"messages", opening_messages(prompt)},
      {"stream", true},
  };
}

/// The content blocks of the reply.
Json content_for(const RelayCall& call, const Json& body) {
  const Json message = call.send(body);
  if (json::text(message, "stop_reason") == "refusal") {
    const Json& details = json::at(message, "stop_details");
    throw ClaudeRefusal(json::text(details, "category"), json::text(details, "explanation"));
  }
  return json::list(message, "content");
}

ModelTurn turn_of(const Json& content) {
  ModelTurn turn;
  std::vector<std::string> texts;
  for (const Json& block : content) {
    const std::string type = json::text(block, "type");
    if (type == "text") texts.push_back(json::text(block, "text"));
    if (type == "tool_use") {
      turn.calls.push_back(
          {.id = json::text(block, "id"), .name = json::text(block, "name"), .arguments = json::at(block, "input")});
    }
  }
  if (!texts.empty()) turn.text = text::strip(text::join(texts, "\n"));
  return turn;
}

std::string answer(std::string_view prompt, const CallOptions& options, const Json& schema = {}) {
  const RelayCall call(CLAUDE, options);
  Json body = request_body(call, prompt, options.max_tokens);
  if (json::truthy(schema)) body["output_config"]["format"] = {{"type", "json_schema"}, {"schema", schema}};
  return turn_of(content_for(call, body)).text.value_or("");
}

Json declaration(const ToolSpec& tool) {
  return {{"name", tool.name}, {"description", tool.description}, {"input_schema", parameter_schema(tool)}};
}

Json tool_result(const ToolCall& call) {
  return {{"type", "tool_result"}, {"tool_use_id", call.id}, {"content", call.result}};
}

}  // namespace

ClaudeRefusal::ClaudeRefusal(std::string category, std::string explanation)
    : ProviderError(refusal_text(
          fmt::format("Claude declined this request (category: {}).", text::or_else(category, "unspecified")),
          explanation)),
      category(std::move(category)),
      explanation(std::move(explanation)) {}

std::string call_claude(std::string_view prompt, const CallOptions& options) { return answer(prompt, options); }

Json call_claude_json(std::string_view prompt, const CallOptions& options) {
  return parse_relay_json(answer(prompt, options, options.schema), CLAUDE.label);
}

std::string call_claude_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  const RelayCall call(CLAUDE, {.call_type = options.call_type}, RelayCall::Kind::TOOL_LOOP);
  Json body = request_body(call, prompt, options.max_tokens);
  body["tools"] = lists::map(tool_schemas, declaration);

  const auto ask = [&] {
    const Json content = content_for(call, body);
    body["messages"].push_back({{"role", "assistant"}, {"content", content}});
    return turn_of(content);
  };
  const auto report = [&](const std::vector<ToolCall>& calls) {
    body["messages"].push_back({{"role", "user"}, {"content", lists::map(calls, tool_result)}});
  };
  return run_tool_loop({.tag = "CLAUDE", .ask = ask, .report = report}, tool_executor, options.max_iterations);
}

std::string claude_model() { return CLAUDE.model(); }

bool claude_operator_key() { return holds_operator_key(CLAUDE); }

}  // namespace orrivane
