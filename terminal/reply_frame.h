#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/dialogue/untested.h"
#include "terminal/conversation.h"

namespace orrivane {

/// Prints the Socratic Partner's words between two rules.
void show_in_frame(std::string_view reply);

/// The same, and the conversation keeps them.
void reply_in_frame(Conversation& conversation, std::string_view reply);

/// The engine's own words, without a frame. The conversation keeps them.
void reply_as_engine(Conversation& conversation, std::string_view reply);

/// The model's answer to casual talk. Nothing, and says so, when no answer came: no fixed question stands in for it.
std::optional<std::string> casual_answer(std::string_view user_input);

/// Says what failed in a test run by /test that came to no verdict, and that the same command runs it again.
void show_not_tested(const Untested& untested, Track track);

}  // namespace orrivane
