#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// The moral dialogue, up to the test. A gate that affirms a maxim leaves it in the turn's `extraction`.

/// Takes up a maxim again that was set aside while its premise was explored.
GateOutcome resume_moral_evaluation(Conversation& conversation, Turn& turn);

/// Reads the answer to a proposed rule. Anything but a yes is asked what should change.
GateOutcome confirm_rule(Conversation& conversation, Turn& turn);

/// One turn of the current phase. Passes only with an affirmed maxim.
GateOutcome socratic_phases(Conversation& conversation, Turn& turn);

/// Gives a rule's open `role` and `affected` slots the proposer and the other agents.
void fill_known_slots(Conversation& conversation, const std::vector<std::string>& other_agents);

}  // namespace orrivane
