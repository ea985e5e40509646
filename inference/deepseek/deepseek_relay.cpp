/*
 * Sends prompts to DeepSeek and reads back text, JSON or tool calls. The three kinds of call meet
 * in complete, which builds the body, sends it through the shared relay, and turns a filtered or
 * broken-off reply into an exception. Plain and JSON calls make one such exchange; the tool loop
 * repeats it over a transcript that its two callbacks extend in turn. The DEEPSEEK table holds the
 * settings that the relay works from.
 */
#include "inference/deepseek/deepseek_relay.h"

#include "inference/base/relay.h"
#include "inference/base/relay_json.h"
#include "inference/base/tool_loop.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The flagship model accepts only these two levels.
Effort effort_for(std::optional<CallType> call_type) {
  using enum CallType;
  // A call without a type matches none of the four, so it gets HIGH.
  return lists::contains(std::array{TRANSDUCTION, CI_TEST, AUDIT, EPISTEMIC}, call_type) ? Effort::MAX : Effort::HIGH;
}

// The reasoning_headroom table has an entry for both levels that effort_for can return, so the two
// must change together.
const Relay DEEPSEEK{
    .provider = Provider::DEEPSEEK,
    .label = "DeepSeek",
    .key_variable = "DEEPSEEK_API_KEY",
    .key_settings = {"DEEPSEEK_API_KEY", "DEEPSEEK_API"},
    .missing_key =
        "DeepSeek API key not found. Set DEEPSEEK_API_KEY (or DEEPSEEK_API) in orrivane_config, or the "
        "DEEPSEEK_API_KEY environment variable.",
    .session_model = &InferenceContext::deepseek_model,
    .model_setting = "DEEPSEEK_MODEL",
    .default_model = "deepseek-v4-pro",
    .effort_for = effort_for,
    .reasoning_headroom = {{Effort::HIGH, 1500}, {Effort::MAX, 4000}},
    .base_url_setting = "DEEPSEEK_BASE_URL",
    .default_base_url = "https://api.deepseek.com",
    .path = "/chat/completions",
    .prices = {{"deepseek-v4-pro", {0.435, 0.87}}, {"deepseek-v4-flash", {0.14, 0.28}}},
    .input_tokens_field = "prompt_tokens",
    .output_tokens_field = "completion_tokens",
};

// Holds its own copies, so it stays valid once the reply that it was read from is gone.
struct Choice {
  std::string finish_reason;
  Json message;
};

Choice first_choice(const Json& reply) {
  const Json& choices = json::list(reply, "choices");
  if (choices.empty() || !choices.front().is_object()) throw ProviderError("DeepSeek's reply holds no choice");
  return {json::text(choices.front(), "finish_reason"), json::object(choices.front(), "message")};
}

// Tells whether the budget ran out before anything usable came. With a finish_reason of "length",
// empty content and no tool calls it is true; with the content "Par" it is false, and the partial
// text is taken as the answer.
bool is_starved(const Json& reply) {
  const auto [finish_reason, message] = first_choice(reply);
  return finish_reason == "length" && !json::truthy(message, "content") && !json::truthy(message, "tool_calls");
}

/// `extra` holds the fields that only this kind of call sends.
Choice complete(const RelayCall& call, const Json& messages, int max_tokens, double temperature,
                const Json& extra = Json::object()) {
  // The body is built by a function of the budget because the relay chooses that number, and may
  // ask again with a larger one when is_starved holds.
  const auto request = [&](int budget) {
    Json body = {
        {"model", call.model()},
        {"messages", messages},
        {"max_tokens", budget},
        {"temperature", temperature},
        {"reasoning_effort", call.effort()},
        {"thinking", {{"type", "enabled"}}},
    };
    // Merged last, so a field in `extra` replaces one of the same name above.
    body.update(extra);
    return body;
  };
  Choice choice = first_choice(call.send_with_headroom(max_tokens, request, {"finish_reason=length", is_starved}));
  // A refusal arrives as an ordinary reply, marked only by its finish_reason, so it has to be
  // looked for here before the content is used.
  if (choice.finish_reason == "content_filter") throw DeepSeekRefusal("finish_reason=content_filter");
  // The service broke the reply off for want of resources: what came is no answer.
  if (choice.finish_reason == "insufficient_system_resource") {
    throw ProviderError("DeepSeek broke the reply off (finish_reason=insufficient_system_resource)");
  }
  return choice;
}

std::string answer(std::string_view prompt, const CallOptions& options, const Json& extra = Json::object()) {
  const RelayCall call(DEEPSEEK, options);
  const Choice choice = complete(call, opening_messages(prompt), options.max_tokens, options.temperature, extra);
  return text::strip(json::text(choice.message, "content"));
}

// Drops null members from records at every depth, but keeps nulls that stand directly in a list,
// so positions don't shift. For example, {"content": null, "tool_calls": [{"id": "a", "x": null}]}
// becomes {"tool_calls": [{"id": "a"}]}.
Json without_null_fields(const Json& value) {
  if (value.is_array()) return lists::map(value, without_null_fields);
  if (!value.is_object()) return value;
  Json record = Json::object();
  for (const auto& [name, field] : value.items()) {
    if (!field.is_null()) record[name] = without_null_fields(field);
  }
  return record;
}

Json declaration(const ToolSpec& tool) {
  return {
      {"type", "function"},
      {"function", {{"name", tool.name}, {"description", tool.description}, {"parameters", parameter_schema(tool)}}}};
}

// The service sends the arguments as JSON text inside a string, so they need a parse of their own.
// The id is kept because the result must name the call that it answers.
ToolCall tool_call_of(const Json& call) {
  const Json& function = json::at(call, "function");
  return {.id = json::text(call, "id"),
          .name = json::text(function, "name"),
          .arguments = parse_tool_arguments(json::text(function, "arguments"))};
}

}  // namespace

// The base is initialised before the member, so it reads the message before the message is moved
// away.
DeepSeekRefusal::DeepSeekRefusal(std::string message)
    : ProviderError(refusal_text("DeepSeek declined this request.", message)), message(std::move(message)) {}

std::string call_deepseek(std::string_view prompt, const CallOptions& options) { return answer(prompt, options); }

Json call_deepseek_json(std::string_view prompt, const CallOptions& options) {
  return parse_relay_json(answer(prompt, options, {{"response_format", {{"type", "json_object"}}}}), DEEPSEEK.label);
}

std::string call_deepseek_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                     const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  const RelayCall call(DEEPSEEK, {.call_type = options.call_type}, RelayCall::Kind::TOOL_LOOP);
  const Json offer = {{"tools", lists::map(tool_schemas, declaration)}};
  // The transcript is shared by reference: ask sends it and adds the model's message, and report
  // adds the results. It must outlive both callbacks.
  Json messages = opening_messages(prompt);

  const auto ask = [&] {
    const auto [finish_reason, message] = complete(call, messages, options.max_tokens, options.temperature, offer);
    // The model's message goes in before its tool results, since the chat format wants each result
    // to follow the message that made the call.
    messages.push_back(without_null_fields(message));
    ModelTurn turn;
    if (std::string content = json::text(message, "content"); !content.empty()) turn.text = std::move(content);
    // Calls are read only when the model stopped in order to make them. A reply cut off by
    // "length" may hold half-written arguments, and its turn carries no calls.
    if (finish_reason == "tool_calls") turn.calls = lists::map(json::list(message, "tool_calls"), tool_call_of);
    return turn;
  };
  const auto report = [&](const std::vector<ToolCall>& calls) {
    for (const ToolCall& done : calls) {
      messages.push_back({{"role", "tool"}, {"tool_call_id", done.id}, {"content", done.result}});
    }
  };
  return run_tool_loop({.tag = "DEEPSEEK", .ask = ask, .report = report}, tool_executor, options.max_iterations);
}

std::string deepseek_model() { return DEEPSEEK.model(); }

bool deepseek_operator_key() { return holds_operator_key(DEEPSEEK); }

}  // namespace orrivane
