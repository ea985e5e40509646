#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inference/authorization.h"
#include "inference/base/tools.h"
#include "inference/call_type.h"
#include "support/json.h"

/// The one road to a language model. Each call finds its provider and who pays from the current request, so all of
/// this is safe from many threads.
///
/// A call that nobody pays for is not a failed call: every call here throws UnpaidCall for it before anything is
/// sent, past any stand-in that a step gives for a failure, except `call_llm_text_or_refusal`, which returns it.
namespace orrivane {

/// What is left out takes the default of the call type.
struct LlmOptions {
  std::optional<CallType> call_type_override;  ///< Without it, the prompt's wording decides.
  std::optional<int> max_tokens;
  std::optional<double> temperature;
  std::optional<Thinking> thinking;
  std::optional<int> timeout_s;
  std::optional<int> max_attempts;
  std::optional<double> total_budget_s;
};

/// Asks for JSON. Throws UnpaidCall, and never for the provider: a failure comes back as the error record that
/// `llm_error` reads.
///
/// Only some call types make a JSON call; the others (LIGHT among them) answer with text. And a model may answer with
/// a list, a scalar or text that didn't parse, so check the kind.
Json call_llm(std::string_view full_prompt, const LlmOptions& options = {});

/// Asks for text. Throws UnpaidCall, and never for the provider: a failure gives the empty text.
std::string call_llm_text(std::string_view full_prompt, const LlmOptions& options = {});

struct LlmErrorResult {
  std::string message;
  bool unreadable = false;  ///< A reply came, but it held no JSON.
};

/// A text call's answer, as a caller that tells a refusal from a failure reads it.
struct TextReply {
  std::string text;                    ///< Empty when the call failed or was refused.
  std::optional<std::string> refusal;  ///< Why the call was not allowed, when it was not.
};

/// The same call, with the reason for a refusal in place of the throw. Never throws for the provider.
TextReply call_llm_text_or_refusal(std::string_view full_prompt, const LlmOptions& options = {});

/// What `step` answers, or what `fallback` makes of the reason when a model call in it is one that nobody pays for,
/// with nothing sent:
/// for a step whose fixed answer to a failed call is kept inside a write of the person's own data (a conversation's
/// title, a proposal's classification), so that the write stands, marked as that answer marks it, when nobody pays.
/// Where the model's answer is itself what was asked for, a step lets the refusal through instead.
template <class Step, class Fallback>
auto unless_unpaid(const Step& step, const Fallback& fallback) -> decltype(step()) {
  try {
    return step();
  } catch (UnpaidCall& unpaid) {
    return fallback(std::move(unpaid.reason));
  }
}

/// The failure that a reply of `call_llm` stands for, if it is one.
std::optional<LlmErrorResult> llm_error(const Json& reply);

/// The provider has no tool loop.
struct AgenticToolsUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Lets the model call tools until it answers. Unlike the calls above it lets every failure of the provider through.
/// Throws UnpaidCall.
std::string call_llm_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                const ToolExecutor& tool_executor, const ToolLoopOptions& options = {});

}  // namespace orrivane
