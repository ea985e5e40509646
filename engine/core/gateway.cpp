/*
 * Routes each model call: it finds the provider, settles payment, merges the caller's options with
 * the call type's defaults, and sends the prompt. The JSON and text calls share `dispatch`, which
 * turns provider failures into an error record, and the text call then reduces that record to an
 * empty string. Refused payment travels separately, as an UnpaidCall. The tool loop bypasses
 * `dispatch`, so neither the defaults nor the error record apply to it.
 */
#include "engine/core/gateway.h"

#include "inference/authorization.h"
#include "inference/routing.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

using enum CallType;

// A type outside this list gets a text call even through `call_llm`, and its answer is then a JSON
// string.
constexpr std::array JSON_CALL_TYPES{SOCRATIC, TRANSDUCTION, E2_SEED, E2_OPERATIONAL,
                                     SCRIBE,   EPISTEMIC,    CI_TEST, AUDIT};

// Stops at "&" or white space, so "key=abc&x=1" becomes "key=***&x=1" and the rest of the message
// stays readable.
const Regex KEY_IN_URL(R"(key=[^&\s]+)");

CallOptions defaults_for(CallType type) {
  switch (type) {
    case LIGHT:
      // One attempt within 20 seconds, so a light call fails quickly and does not retry.
      return {.thinking = Thinking::NONE, .timeout_s = 20, .max_attempts = 1, .total_budget_s = 20.0};
    case SOCRATIC:
      return {.max_tokens = 8192, .thinking = Thinking::NONE};
    case CHAT:
      return {.thinking = Thinking::NONE};
    case TRANSDUCTION:
    case E2_SEED:
    case E2_OPERATIONAL:
      return {.max_tokens = 16384};
    default:
      return {};
  }
}

// The caller's value wins field by field. Temperature depends on the kind of call, not its type:
// 0.1 for JSON and 0.5 for text unless given.
CallOptions settings_for(CallType type, bool json_call, const LlmOptions& given) {
  const CallOptions defaults = defaults_for(type);
  return {
      .call_type = type,
      .max_tokens = given.max_tokens.value_or(defaults.max_tokens),
      .temperature = given.temperature.value_or(json_call ? 0.1 : 0.5),
      .thinking = given.thinking.value_or(defaults.thinking),
      .timeout_s = given.timeout_s.value_or(defaults.timeout_s),
      .max_attempts = given.max_attempts.value_or(defaults.max_attempts),
      .total_budget_s = given.total_budget_s ? given.total_budget_s : defaults.total_budget_s,
  };
}

/// Who pays is settled here, before anything is sent, for every road to a model.
void paid_for(std::string_view call) try { pay_for_call(); } catch (const UnpaidCall& unpaid) {
  console::line("[AUTH BLOCKED]: {} — {}", call, unpaid.reason);
  // Rethrows the same exception, so the reason reaches the caller intact.
  throw;
}

/// The provider's answer, or the error record. Throws UnpaidCall.
Json dispatch(std::string_view prompt, bool use_json, const LlmOptions& options) {
  const ProviderSpec& provider = get_provider();
  const CallType type = options.call_type_override ? *options.call_type_override : classify_call_type(prompt);
  // Stays outside the try below, whose handler would be the wrong place for a refusal: callers
  // must be able to tell it from a provider failure.
  paid_for(fmt::format("{}", type));
  console::line("[ROUTING]: {} -> {}", type, provider.label);

  const bool json_call = use_json && lists::contains(JSON_CALL_TYPES, type);
  const CallOptions settings = settings_for(type, json_call, options);
  const std::string tag = text::upper(provider.label);
  const clock::Seconds start = clock::monotonic();
  try {
    Json answer = json_call ? provider.json(prompt, settings) : Json(provider.text(prompt, settings));
    console::line("[{}]: {} completed in {:.2f}s", tag, type, (clock::monotonic() - start).count());
    // A null answer becomes an error record, so that callers need only one test for failure.
    if (answer.is_null()) return llm_error_record("No output (possible MAX_TOKENS)");
    return answer;
  } catch (const std::exception& error) {
    // The message is masked before both uses, the console line and the record handed back.
    const std::string message = KEY_IN_URL.replace(error.what(), "key=***");
    console::line("[{} ERROR]: {} failed — {}", tag, type, message);
    return llm_error_record(message);
  }
}

}  // namespace

Json call_llm(std::string_view full_prompt, const LlmOptions& options) {
  return dispatch(full_prompt, /*use_json=*/true, options);
}

std::string call_llm_text(std::string_view full_prompt, const LlmOptions& options) {
  const Json answer = dispatch(full_prompt, /*use_json=*/false, options);
  // The error record is not a string, so a failed call ends up as "" here. A caller can't tell
  // that from an empty answer.
  return answer.is_string() ? answer.get<std::string>() : "";
}

TextReply call_llm_text_or_refusal(std::string_view full_prompt, const LlmOptions& options) try {
  return {.text = call_llm_text(full_prompt, options)};
} catch (UnpaidCall& unpaid) {
  // Caught by non-const reference so that the reason can be moved out; `text` stays empty.
  return {.refusal = std::move(unpaid.reason)};
}

std::optional<LlmErrorResult> llm_error(const Json& reply) {
  if (!json::truthy(reply, "_gemini_error")) return std::nullopt;
  return LlmErrorResult{.message = json::text(reply, "_msg"), .unreadable = json::truthy(reply, "_unreadable")};
}

std::string call_llm_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  const ProviderSpec& provider = get_provider();
  // Checked before payment, so a provider without tools is reported as such even when nobody would
  // pay.
  if (!provider.tools_available()) {
    throw AgenticToolsUnavailable(
        fmt::format("Agentic features aren't available on the {} backend yet — text-based features (CI test, Decide's "
                    "manual path, transduction) work fully.",
                    provider.label));
  }
  // Payment is settled once here, before the loop starts.
  paid_for("tool-calling");
  return provider.tools(prompt, tool_schemas, tool_executor, options);
}

}  // namespace orrivane
