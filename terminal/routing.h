#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// What kind of thing was said. These gates, in this order, fill in the turn for those that follow.

/// Asks the classifier, unless an exploration or a moral dialogue is under way.
GateOutcome classify_turn(Conversation& conversation, Turn& turn);

/// Answers small talk, unless it lies close to a basal end.
GateOutcome small_talk(Conversation& conversation, Turn& turn);

/// Reads the graph's incoherence, and how it has changed since the last reading.
GateOutcome sense_strain(Conversation& conversation, Turn& turn);

/// Notes what the utterance mentions, until the dialogue has stored its facts.
GateOutcome extract_entities(Conversation& conversation, Turn& turn);

}  // namespace orrivane
