#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/socratic/answer.h"
#include "support/vocabulary.h"

namespace orrivane {

enum class UtteranceType { STRUCTURAL, PROJECT_INITIATION, EPISTEMIC_FACTUAL_CLAIM, MORAL, EPISTEMIC, CASUAL };
constexpr auto names_of(UtteranceType) {
  return std::array{"STRUCTURAL", "PROJECT_INITIATION", "EPISTEMIC_FACTUAL_CLAIM", "MORAL", "EPISTEMIC", "CASUAL"};
}

enum class EpistemicTier { FACTUAL_CLAIM, COMMITTAL, EXPLORATORY };
constexpr auto names_of(EpistemicTier) { return std::array{"FACTUAL_CLAIM", "COMMITTAL", "EXPLORATORY"}; }

struct UtteranceClassification {
  UtteranceType classification = UtteranceType::CASUAL;
  double confidence = 0.0;
  std::string reasoning;
  /// In lower case, and at most one: the entity of a graph command, the topic of a project, or the claim.
  std::vector<std::string> extracted_concepts;
  std::optional<EpistemicTier> epistemic_tier;  ///< Only for the two epistemic types.

  bool is_structural() const { return classification == UtteranceType::STRUCTURAL; }
  bool requires_search() const { return classification == UtteranceType::EPISTEMIC_FACTUAL_CLAIM; }
};

/// The whole lines that are small talk without a model's vote, as `says_only` reads them: greetings, thanks, and
/// questions about the time, the day or the weather.
const AnswerWords& context_lines();

/// Whether the whole line, part by part, is one of `context_lines()`. A line that only opens as they do ("What is fair
/// when…", "Thank you for listening; my brother lies…") is not.
bool is_small_talk(std::string_view line);

/// What kind of thing the person has just said. Patterns decide first, so that no model can soften an explicit command;
/// a model is asked only when none of them finds anything, or when only a request for facts was found in a line that
/// is not small talk. Never fails: without a usable vote the talk is CASUAL.
UtteranceClassification classify_utterance_type(std::string_view user_input);

}  // namespace orrivane
