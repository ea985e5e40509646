#pragma once

#include "terminal/conversation.h"

/// The gates that every utterance meets before it is classified.
namespace orrivane {

/// Sets `user_input`, unless a command has. Always passes.
GateOutcome clean_utterance(Conversation& conversation, Turn& turn);
/// "search: ..." and requests to look something up. What is found informs the later phases.
GateOutcome search_request(Conversation& conversation, Turn& turn);
/// Settles or drops the premise that was put to the person. Always passes.
GateOutcome premise_ratification(Conversation& conversation, Turn& turn);
GateOutcome track_switch(Conversation& conversation, Turn& turn);
/// Flags a claim that the person wants examined. Always passes.
GateOutcome manual_epistemic_break(Conversation& conversation, Turn& turn);
/// Adds the utterance to the conversation. Always passes.
GateOutcome record_turn(Conversation& conversation, Turn& turn);
/// Answers a short question about the present from a search, when one can be made.
GateOutcome knowledge_gap(Conversation& conversation, Turn& turn);

}  // namespace orrivane
