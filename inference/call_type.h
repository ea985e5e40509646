#pragma once

#include <string_view>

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

/// Reads the type off marker phrases anywhere in the prompt, the person's own words included.
CallType classify_call_type(std::string_view prompt);

/// How long a model may think before a text answer.
enum class Thinking { NONE, LOW, MEDIUM, HIGH };
constexpr auto names_of(Thinking) { return std::array{"none", "low", "medium", "high"}; }

}  // namespace orrivane
