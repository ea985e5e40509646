#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// "/test [virtue|rights] <maxim>", in `raw_msg`: one test, without the dialogue that leads up to it. Passes, with a
/// `user_input` of its own, only when the person then wants to discuss the maxim.
GateOutcome test_command(Conversation& conversation, Turn& turn);

}  // namespace orrivane
