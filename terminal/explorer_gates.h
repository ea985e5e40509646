#pragma once

#include <string>

#include "terminal/conversation.h"

/// The Explorer in the terminal: "/explore" opens a narrative, whose candidate Branches are then reviewed and written.
namespace orrivane {

void explore_command(Conversation& conversation, const std::string& argument);

/// True, and said, while the narrative or its review takes every turn, so that no dialogue can start under it.
bool explorer_holds_the_turns(const Conversation& conversation);

/// Says what leaving the program now drops of a narrative or a review under way; nothing when neither is.
void say_what_leaving_drops(const Conversation& conversation);

/// Each takes every turn while its stage is on.
GateOutcome explorer_narrative(Conversation& conversation, Turn& turn);
GateOutcome explorer_review(Conversation& conversation, Turn& turn);

}  // namespace orrivane
