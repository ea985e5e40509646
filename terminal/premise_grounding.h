#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// Stops Phase 2, once, at a claim that it found in the turn's `extraction` or that the person flagged. The turn ends
/// only when they choose to explore the claim; the extraction is then set aside until they have.
GateOutcome ground_premise(Conversation& conversation, Turn& turn);

}  // namespace orrivane
