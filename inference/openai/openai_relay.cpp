/*
 * Calls OpenAI's Responses API through the shared relay code, to which OPENAI describes the
 * provider. Requests go out through respond, and replies pass through answer_in, which throws on a
 * refusal and otherwise returns the text and the tool calls. JSON calls parse the text of a plain
 * call. The tool loop keeps the conversation in a local list and sends it whole on each turn.
 */
#include "inference/openai/openai_relay.h"

#include "inference/base/relay.h"
#include "inference/base/relay_json.h"
#include "inference/base/tool_loop.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The headroom depends on the effort because the API's max_output_tokens covers reasoning as well
// as the answer.
const Relay OPENAI{
    .provider = Provider::OPENAI,
    .label = "OpenAI",
    .key_variable = "OPENAI_API_KEY",
    .key_settings = {"OPENAI_API_KEY", "OPENAI_API", "OPEN_AI_API"},
    .missing_key =
        "OpenAI API key not found. Set OPENAI_API_KEY (or OPENAI_API) in orrivane_config, or the OPENAI_API_KEY "
        "environment variable.",
    .session_model = &InferenceContext::openai_model,
    .model_setting = "OPENAI_MODEL",
    .default_model = "gpt-5.6-sol",
    .reasoning_headroom = {{Effort::LOW, 512}, {Effort::MEDIUM, 1500}, {Effort::HIGH, 4000}},
    .base_url_setting = "OPENAI_BASE_URL",
    .default_base_url = "https://api.openai.com/v1",
    .path = "/responses",
    .prices = {{"gpt-5.6-sol", {5.0, 30.0}},
               {"gpt-5.6-terra", {2.0, 12.0}},
               {"gpt-5.6-luna", {0.2, 1.2}},
               {"gpt-5", {1.25, 10.0}},
               {"gpt-5-mini", {0.25, 2.0}}},
};

/// What a reply's output items hold, taken together.
struct Output {
  std::string text;
  std::optional<std::string> refusal;  ///< The first.
  std::vector<ToolCall> calls;
};

// Goes through the items in order and passes over other kinds, such as reasoning. The texts of all
// messages run together without a separator, so "Hel" and "lo" give "Hello"; only the ends of the
// whole are stripped.
Output output_of(const Json& reply) {
  Output output;
  for (const Json& item : json::list(reply, "output")) {
    const std::string kind = json::text(item, "type");
    if (kind == "function_call") {
      // Keeps the call_id, not the item's own id: the API matches a result to its call by it when
      // report sends it back.
      output.calls.push_back({.id = json::text(item, "call_id"),
                              .name = json::text(item, "name"),
                              .arguments = parse_tool_arguments(json::text(item, "arguments"))});
    }
    if (kind != "message") continue;
    for (const Json& block : json::list(item, "content")) {
      const std::string type = json::text(block, "type");
      if (type == "output_text") output.text += json::text(block, "text");
      // Later refusals don't replace the first, and one without words reads "unspecified".
      if (type == "refusal" && !output.refusal)
        output.refusal = text::or_else(json::text(block, "refusal"), "unspecified");
    }
  }
  output.text = text::strip(output.text);
  return output;
}

/// The answer in a reply. A refusal stands where the answer would, and a reply that the content filter stopped holds
/// none: without this either would pass for an empty answer.
Output answer_in(const Json& reply) {
  Output output = output_of(reply);
  if (output.refusal) throw OpenAIRefusal(*output.refusal);
  if (json::text(reply, "status") == "incomplete" &&
      json::text(json::at(reply, "incomplete_details"), "reason") == "content_filter") {
    throw OpenAIRefusal("Its content filter stopped the reply.");
  }
  return output;
}

// True when the output limit ran out before any text or call appeared. A reply cut off in
// mid-sentence isn't starved, and its partial text is used.
bool is_starved(const Json& reply) {
  if (json::text(reply, "status") != "incomplete") return false;
  if (json::text(json::at(reply, "incomplete_details"), "reason") != "max_output_tokens") return false;
  const Output output = output_of(reply);
  return output.text.empty() && output.calls.empty();
}

Json respond(const RelayCall& call, int max_tokens, const Json& input, const Json& tools = {}) {
  // A function instead of a finished body, because send_with_headroom sets the budget and may need
  // the request again with a larger one.
  const auto request = [&](int budget) {
    Json body = {{"model", call.model()}, {"max_output_tokens", budget}, {"reasoning", {{"effort", call.effort()}}}};
    // Null stands for a call without tools, and the field is then left out.
    if (!tools.is_null()) body["tools"] = tools;
    body["input"] = input;
    return body;
  };
  return call.send_with_headroom(max_tokens, request, {"status=incomplete (max_output_tokens)", is_starved});
}

Json declaration(const ToolSpec& tool) {
  return {{"type", "function"},
          {"name", tool.name},
          {"description", tool.description},
          {"parameters", parameter_schema(tool)}};
}

}  // namespace

// The base class is initialised before the member, so refusal_text reads the parameter before it
// is moved from. The base gets the full wording, and message keeps the bare reason.
OpenAIRefusal::OpenAIRefusal(std::string message)
    : ProviderError(refusal_text("OpenAI declined this request.", message)), message(std::move(message)) {}

std::string call_openai(std::string_view prompt, const CallOptions& options) {
  const RelayCall call(OPENAI, options);
  return answer_in(respond(call, options.max_tokens, opening_messages(prompt))).text;
}

// The request sets no output format, so the prompt itself has to ask for JSON. A refusal throws in
// call_openai and never reaches the parser.
Json call_openai_json(std::string_view prompt, const CallOptions& options) {
  return parse_relay_json(call_openai(prompt, options), OPENAI.label);
}

std::string call_openai_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  // One RelayCall serves all turns of the loop. It takes only the call type from the options; the
  // token limit goes to respond on each turn.
  const RelayCall call(OPENAI, {.call_type = options.call_type}, RelayCall::Kind::TOOL_LOOP);
  const Json tools = lists::map(tool_schemas, declaration);
  Json input = opening_messages(prompt);

  const auto ask = [&] {
    const Json reply = respond(call, options.max_tokens, input, tools);
    // Throws before the reply joins the conversation, so a declined turn is never added to input.
    Output output = answer_in(reply);
    // Every item goes back, reasoning included, because the next request has to hold each
    // function_call ahead of the function_call_output with the same call_id.
    for (const Json& item : json::list(reply, "output")) input.push_back(item);
    ModelTurn turn{.calls = std::move(output.calls)};
    // Stays unset for a turn that holds only calls.
    if (!output.text.empty()) turn.text = std::move(output.text);
    return turn;
  };
  const auto report = [&](const std::vector<ToolCall>& calls) {
    for (const ToolCall& done : calls) {
      input.push_back({{"type", "function_call_output"}, {"call_id", done.id}, {"output", done.result}});
    }
  };
  return run_tool_loop({.tag = "OPENAI", .ask = ask, .report = report}, tool_executor, options.max_iterations);
}

std::string openai_model() { return OPENAI.model(); }

bool openai_operator_key() { return holds_operator_key(OPENAI); }

}  // namespace orrivane
