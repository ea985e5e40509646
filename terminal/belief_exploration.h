#pragma once

#include "terminal/conversation.h"

/// The Socratic exploration of a belief, in place of a maxim.
namespace orrivane {

/// Before a turn of an exploration is classified: does the person want to stop, has it run its course, or have they
/// come to a decision? What was found is offered to the graph when it ends.
GateOutcome control_exploration(Conversation& conversation, Turn& turn);

/// One exchange, which starts the exploration if need be. A norm that the person accepts is tested, and ends it.
GateOutcome explore_belief(Conversation& conversation, Turn& turn);

}  // namespace orrivane
