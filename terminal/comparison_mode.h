#pragma once

#include "terminal/conversation.h"

/// Weighing options against the person's graph: the options one by one, the reasons for them restructured and
/// confirmed, each option assessed, then a Socratic dialogue over them until "done" or "exit".
namespace orrivane {

/// Starts the comparison when the person asks for help choosing, outside the explorers.
GateOutcome start_comparison(Conversation& conversation, Turn& turn);
/// Takes every turn while the comparison is on.
GateOutcome comparison_turn(Conversation& conversation, Turn& turn);
/// Ends the comparison, if one is on, and says so; a dialogue that the person opens takes its place.
void leave_comparison(Json& dialogue_state);
/// Says what leaving the program now drops of a comparison under way; nothing when none is.
void say_what_leaving_a_comparison_drops(const Json& dialogue_state);

}  // namespace orrivane
