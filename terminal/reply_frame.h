#pragma once

#include <optional>
#include <string>
#include <string_view>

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

/// Says that a test did not run, and that this is no approval.
void show_not_tested(Track track);

/// Says that a confirmed maxim or rule could not be rated, that this is no approval, and what the next line does: it
/// states the maxim anew, or has the one kept rated again.
void show_kept_untested(Track track);

}  // namespace orrivane
