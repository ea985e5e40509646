#pragma once

#include <string>

#include "terminal/conversation.h"

/// The Explorer in the terminal: "/explore" opens a narrative, whose candidate Branches are then reviewed and written.
namespace orrivane {

void explore_command(Conversation& conversation, const std::string& argument);

/// True, and said, while the narrative or its review takes every turn, so that no dialogue can start under it.
bool explorer_holds_the_turns(const Conversation& conversation);

/// Each takes every turn while its stage is on.
GateOutcome explorer_narrative(Conversation& conversation, Turn& turn);
GateOutcome explorer_review(Conversation& conversation, Turn& turn);

}  // namespace orrivane
