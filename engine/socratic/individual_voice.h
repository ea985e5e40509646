#pragma once

#include <string>

#include "engine/socratic/phase_2_turn.h"

namespace orrivane {

/// The state of the argument as prompts show it. The lists have one item to a line, and may be empty.
struct ArgumentSoFar {
  std::string dialogue;  ///< Only the recent part.
  std::string trail;
  std::string settled;
};

/// What the person reads: the analyst's move, in a tone that warms as the dialogue deepens. Never empty: a failed call
/// gives a reply made of the analyst's own words.
std::string individual_voice(const Phase2Turn& turn, const Phase2Finding& finding, const ArgumentSoFar& argument);

}  // namespace orrivane
