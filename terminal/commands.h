#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// The gate of the slash commands. An unknown one passes on as ordinary text.
GateOutcome slash_commands(Conversation& conversation, Turn& turn);

/// "exit", "quit", "q" and "clear", without a slash.
GateOutcome plain_words(Conversation& conversation, Turn& turn);

}  // namespace orrivane
