#pragma once

#include <string_view>

namespace orrivane {

/// What a turn of a conversation with the model answers when the model gave no reply: the conversation then stays as
/// it was.
inline constexpr std::string_view TURN_UNANSWERED =
    "No reply came from the model just now, so your message was not kept. Send it again, or check your key in "
    "Settings.";

}  // namespace orrivane
