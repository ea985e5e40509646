#pragma once

#include "engine/socratic/phase_1.h"
#include "terminal/conversation.h"

namespace orrivane {

/// The moral dialogue, up to the test. A gate that affirms a maxim leaves it in the turn's `extraction`.

/// Takes up a maxim again that was set aside while its premise was explored.
GateOutcome resume_moral_evaluation(Conversation& conversation, Turn& turn);

/// Reads the answer to a proposed rule. Anything but a yes is asked what should change.
GateOutcome confirm_rule(Conversation& conversation, Turn& turn);

/// One turn of the current phase. Passes only with an affirmed maxim.
GateOutcome socratic_phases(Conversation& conversation, Turn& turn);

/// The question that opens a moral dialogue, as `extract_phase_1_moral_opening` asks it. Throws UnpaidCall with the
/// reason when nobody pays for the call: the reason is no question of the dialogue.
Phase1OpeningResult open_moral_dialogue(std::string_view full_context, std::string_view user_input,
                                        const Phase1Options& options);

/// Gives a rule's open `role` and `affected` slots the proposer and the other agents.
void fill_known_slots(Conversation& conversation, const std::vector<std::string>& other_agents);

}  // namespace orrivane
