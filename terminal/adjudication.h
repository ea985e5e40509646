#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// After a rule that shuts someone out, reads each utterance as an alternative to it, or as giving up. Only an
/// alternative that clears lets the turn go on.
GateOutcome adjudicate_alternative(Conversation& conversation, Turn& turn);

}  // namespace orrivane
