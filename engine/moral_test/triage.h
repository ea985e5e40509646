#pragma once

#include <string_view>

#include "support/vocabulary.h"

namespace orrivane {

/// The kind of move that an utterance makes.
enum class Triage {
  INTENT,     ///< An action, a goal, a permission or a moral proposal.
  EPISTEMIC,  ///< A definition, a logical rule or an axiom.
  CONTEXT,    ///< A fact, a status update or casual chat.
};
constexpr auto names_of(Triage) { return std::array{"INTENT", "EPISTEMIC", "CONTEXT"}; }

/// Keywords decide where they can, and one short model call otherwise. Never fails: in doubt the answer is INTENT.
/// Safe from many threads.
Triage triage_user_input(std::string_view user_input);

}  // namespace orrivane
