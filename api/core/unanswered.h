#pragma once

#include <string_view>

#include "api/http/message.h"

namespace orrivane {

/// What a turn of a conversation with the model answers when the model gave no reply: the conversation then stays as
/// it was.
inline constexpr std::string_view TURN_UNANSWERED =
    "No reply came from the model just now, so your message was not kept. Send it again, or check your key in "
    "Settings.";

/// The reply to a request whose model call gave nothing to use, having kept nothing of the step: 502, with the words
/// that say why when the request may make no model call (how to add a key, or that the demo's allowance is spent),
/// and otherwise `what` followed by ": the model call failed or was refused." So one condition reads the same on
/// every route, and no reply carries a provider's or a library's own message.
http::Error model_unanswered(std::string_view what);

}  // namespace orrivane
