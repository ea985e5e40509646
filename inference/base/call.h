#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/vocabulary.h"

namespace orrivane {

/// What a model call is for. It sets the call's budget and reasoning effort, never its provider.
enum class CallType {
  LIGHT,
  SOCRATIC,
  CI_TEST,
  TRANSDUCTION,
  EPISTEMIC,
  COUNSEL,
  SCRIBE,
  RESEARCH_SYNTHESIS,
  MEDIATION,
  E2_SEED,
  E2_OPERATIONAL,
  REPORT,
  // Only a caller names these.
  AUDIT,
  CHAT,
  THINK,
};

constexpr auto names_of(CallType) {
  return std::array{
      "LIGHT",     "SOCRATIC", "CI_TEST",        "TRANSDUCTION", "EPISTEMIC", "COUNSEL", "SCRIBE", "RESEARCH_SYNTHESIS",
      "MEDIATION", "E2_SEED",  "E2_OPERATIONAL", "REPORT",       "AUDIT",     "CHAT",    "THINK"};
}

/// How long a model may think before a text answer.
enum class Thinking { NONE, LOW, MEDIUM, HIGH };
constexpr auto names_of(Thinking) { return std::array{"none", "low", "medium", "high"}; }

/// The settings of one text or JSON call. Each provider reads those that it has a use for.
struct CallOptions {
  std::optional<CallType> call_type;
  int max_tokens = 4000;
  double temperature = 0.5;
  Thinking thinking = Thinking::MEDIUM;  ///< Text calls of Gemini and Vertex AI.
  Json schema;                           ///< JSON calls of Claude: the shape that the answer must have.

  // The time budget, which every provider keeps to: each wait for data, the attempts after a time-out, the whole call.
  int timeout_s = 120;
  int max_attempts = 3;
  std::optional<double> total_budget_s;
};

/// A call failed, or its answer can't be used. The message never holds a key.
struct ProviderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// What stands in the place of a JSON answer when there is none.
inline Json llm_error_record(std::string_view message, bool needs_key = false) {
  Json record = {{"_gemini_error", true}};
  if (needs_key) record["_needs_key"] = true;
  record["_msg"] = message;
  return record;
}

}  // namespace orrivane
