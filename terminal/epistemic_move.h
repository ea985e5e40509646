#pragma once

#include <string>

#include "engine/socratic/phase_2.h"
#include "terminal/conversation.h"

namespace orrivane {

struct EpistemicMove {
  DialogueMove move = DialogueMove::QUESTION;
  std::string analysis;
  std::string epistemic_norm;  ///< May be empty, even in a proposal.
  std::string voice_response;  ///< Empty when the model said nothing at all.
};

/// Has the model choose the exploration's next move, and then voice it. When the voicing fails, what the choice said
/// stands in for it; no fixed question stands in for the model.
EpistemicMove next_epistemic_move(const Conversation& conversation, const Turn& turn);

/// What the exploration is about, fit to stand in a sentence.
std::string explored_topic(const Json& dialogue_state);

}  // namespace orrivane
