/*
 * Builds generateContent requests, takes their answers apart, and runs a tool loop for which a
 * backend supplies the sending and the reading. A request is put together from opening_turns and
 * generation_config; an answer goes through first_candidate, then parts_of, then visible_texts.
 * Callers check stopped_by_filter before they use a candidate's text, since a filtered one may
 * still hold some. Nothing is remembered between calls: converse keeps its growing conversation in
 * a local request body.
 */
#include "inference/google/generate_content.h"

#include "support/config.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane::google {
namespace {

constexpr int MAX_OUTPUT_TOKENS = 65000;
// Caps the answer's share alone; room for thinking is added afterwards.
constexpr int MAX_RAISED_TOKENS = 32000;

const Regex ROLE_TOKEN(R"(<\|(?:user|assistant|system)\|>)");

/// Whether the provider's own words about a reply that went wrong are printed: they are for whoever debugs the
/// program, and the caller tells the person what became of the call.
bool logs_replies() { return orrivane_config().flag("ORRIVANE_DEBUG").value_or(false); }

/// The prompt without chat-role tokens and surrounding white space.
std::string clean_prompt(std::string_view prompt) { return text::strip(ROLE_TOKEN.replace(prompt, "")); }

Json turn(std::string_view role, Json parts) { return {{"role", role}, {"parts", std::move(parts)}}; }

Json opening_turns(std::string_view prompt) {
  return Json::array({turn("user", Json::array({{{"text", clean_prompt(prompt)}}}))});
}

// The output limit goes out as given, so a caller that wants room for thinking on top adds it
// first through with_room_to_think.
Json generation_config(const GenerationConfig& config) {
  Json record = {{"maxOutputTokens", config.max_output_tokens}, {"temperature", config.temperature}};
  if (config.json) record["responseMimeType"] = "application/json";
  if (config.thinking_budget > 0) record["thinkingConfig"]["thinkingBudget"] = config.thinking_budget;
  return record;
}

Json function_declarations(const std::vector<ToolSpec>& tools) {
  Json declarations = Json::array();
  for (const ToolSpec& tool : tools) {
    declarations.push_back({{"name", tool.name},
                            {"description", tool.description},
                            {"parameters", parameter_schema(tool, "OBJECT", "STRING")}});
  }
  return declarations;
}

// Results go back in the order of the calls, with the function's name but no id, so two calls of
// one function are told apart by position.
Json function_responses(const std::vector<ToolCall>& calls) {
  Json parts = Json::array();
  for (const ToolCall& call : calls) {
    parts.push_back({{"functionResponse", {{"name", call.name}, {"response", {{"output", call.result}}}}}});
  }
  return parts;
}

}  // namespace

Json request_body(std::string_view prompt, const GenerationConfig& config) {
  return {{"contents", opening_turns(prompt)}, {"generationConfig", generation_config(config)}};
}

// Takes the thinking budget off the ceiling before comparing, so the sum stays within
// MAX_OUTPUT_TOKENS. With a budget of 128, a limit of 8000 becomes 8128, while 65000 leaves 64872
// for the answer and gives 65000 in all.
int with_room_to_think(int max_tokens, int thinking_budget) {
  return std::min(max_tokens, MAX_OUTPUT_TOKENS - thinking_budget) + thinking_budget;
}

// The product is a double, so the cap applies before the narrowing to int: 8000 gives 12000, and
// 24000 would give 36000 but stops at 32000.
int raised_limit(int max_tokens) { return static_cast<int>(std::min<double>(max_tokens * 1.5, MAX_RAISED_TOKENS)); }

// Attempts 1 to 4 give 4, 8, 16 and 32 seconds, and later ones 60.
int backoff_seconds(int attempt) { return attempt <= 4 ? 2 << attempt : 60; }

const Json& first_candidate(const Json& answer) {
  // Static, so that a reference to it outlives the call.
  static const Json NONE;
  const Json& candidates = json::list(answer, "candidates");
  return !candidates.empty() && candidates.front().is_object() ? candidates.front() : NONE;
}

std::string block_reason(const Json& answer) {
  const std::string reason = json::text(json::at(answer, "promptFeedback"), "blockReason");
  if (reason.empty()) return "";
  // Thoughts don't count as text here: a blocked answer that holds nothing else still gives its
  // reason.
  for (const Json& candidate : json::list(answer, "candidates")) {
    for (const std::string& said : visible_texts(parts_of(candidate))) {
      if (!said.empty()) return "";
    }
  }
  return reason;
}

const Json& parts_of(const Json& candidate) { return json::list(json::at(candidate, "content"), "parts"); }

std::vector<std::string> visible_texts(const Json& parts) {
  std::vector<std::string> texts;
  for (const Json& part : parts) {
    if (json::has(part, "text") && !json::truthy(part, "thought")) texts.push_back(json::text(part, "text"));
  }
  return texts;
}

bool stopped_by_filter(const Json& candidate) {
  return text::is_one_of(json::text(candidate, "finishReason"),
                         {"SAFETY", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY"});
}

// The exception carries the whole partial text; only the debug line cuts it short.
void stop_for_safety(std::string_view tag, const Json& candidate, const std::string& partial_text) {
  if (logs_replies()) {
    console::line("[{} SAFETY]: finishReason={} — Vettle filter triggered. Partial text: {}", tag,
                  json::text(candidate, "finishReason"), text::quoted(text::first(partial_text, 80)));
  }
  throw SafetyFilterTriggered(partial_text);
}

Json parse_json_response(const std::string& raw, std::string_view label) {
  if (auto whole = json::parse(raw)) return std::move(*whole);
  // Catches an object with prose around it. If this fails too, the raw reply becomes a JSON
  // string, so a caller that needs an object has to check the type.
  if (auto inner = json::parse_outermost(raw, '{')) return std::move(*inner);
  if (logs_replies()) console::line("[{}]: JSON parse failed. Raw response:\n{}", label, text::first(raw, 300));
  return raw;
}

// A part without a call gives an empty name, by which a reader can skip it. Missing arguments
// become an empty object.
ToolCall tool_call_of(const Json& part) {
  const Json& call = json::at(part, "functionCall");
  return {.name = json::text(call, "name"),
          .arguments = json::truthy(call, "args") ? json::at(call, "args") : Json::object()};
}

std::string converse(const ToolBackend& backend, std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                     const ToolExecutor& tool_executor, int max_iterations) {
  // Sent whole on each turn: ask appends the model's turn to the contents, and report appends the
  // results.
  Json body = {
      {"contents", opening_turns(prompt)},
      {"tools", Json::array({{{"functionDeclarations", function_declarations(tool_schemas)}}})},
      {"toolConfig", {{"functionCallingConfig", {{"mode", "AUTO"}}}}},
      {"generationConfig", generation_config(backend.config)},
  };
  const auto ask = [&] {
    const Json candidate = backend.generate(body);
    // Points into candidate, which has to stay alive until read returns.
    const Json& parts = parts_of(candidate);
    // Comes before the check for empty parts: a stopped candidate may hold none, and would then
    // fail as a plain ProviderError instead of SafetyFilterTriggered.
    if (stopped_by_filter(candidate)) {
      stop_for_safety(backend.tag, candidate, text::strip(text::join(visible_texts(parts), "\n")));
    }
    if (parts.empty()) throw ProviderError(fmt::format("{}'s answer holds no content", backend.label));
    // The turn goes back with all its parts, and before report runs, because the API expects
    // function responses right after the calls they answer.
    body["contents"].push_back(turn("model", parts));
    return backend.read(parts);
  };
  const auto report = [&](const std::vector<ToolCall>& calls) {
    body["contents"].push_back(turn("user", function_responses(calls)));
  };
  return run_tool_loop({.tag = backend.tag, .ask = ask, .report = report}, tool_executor, max_iterations);
}

}  // namespace orrivane::google
