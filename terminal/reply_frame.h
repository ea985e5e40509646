#pragma once

#include <string_view>

#include "terminal/conversation.h"

namespace orrivane {

/// Prints the Socratic Partner's words between two rules.
void show_in_frame(std::string_view reply);

/// The same, and the conversation keeps them.
void reply_in_frame(Conversation& conversation, std::string_view reply);

/// The engine's own words, without a frame. The conversation keeps them.
void reply_as_engine(Conversation& conversation, std::string_view reply);

/// Says that a test did not run, and that this is no approval.
void show_not_tested(Track track);

}  // namespace orrivane
