#pragma once

#include "tests/harness/scripted_provider.h"

/// What the model says in a moral dialogue, and the fragments by which its prompts are known.
namespace orrivane::test::script {

inline constexpr auto RATING = "VALID IDS";
inline constexpr auto ANALYST = "candidate_maxim";
inline constexpr auto MAXIM = "One ought to keep a promise when it has become costly";
inline constexpr auto RULE = "Managers shall assign night shifts when orders are late";
inline constexpr auto FINDING =
    "The universalization shows what becomes of promising when everyone acts on this maxim. Step 3: she can still "
    "rely on you.";

inline Json rated(std::initializer_list<std::string_view> ends, std::string_view severity) {
  Json impacts = Json::array();
  for (const std::string_view end : ends) impacts.push_back({{"id", end}, {"severity", severity}});
  return {{"impacts", impacts}};
}

inline Json ruinous() { return rated({"ROOT_JUSTICE", "ROOT_AGENCY", "ROOT_FLOURISHING"}, "DESTROY"); }

/// Answers every step but the analysis and the rating.
inline void script_dialogue(ScriptedProvider& provider) {
  provider.otherwise("Tell me more about that, please.");
  provider.when("Classify this input into exactly one word", "INTENT");
  provider.when("logical clarification step", MAXIM);
  provider.when("simulating the universalization", FINDING);
}

}  // namespace orrivane::test::script
