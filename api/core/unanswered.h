#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/http/message.h"

namespace orrivane {

/// What a turn of a conversation with the model answers when the model gave no reply: the conversation then stays as
/// it was.
inline constexpr std::string_view TURN_UNANSWERED =
    "No reply came from the model just now, so your message was not kept. Send it again, or check your key in "
    "Settings.";

/// What a turn answers when the model gave no reply: the words that say why when the request may make no model call,
/// else `TURN_UNANSWERED`.
std::string turn_unanswered();

/// Why the request may make no model call, when it may not. A reply that keeps 200 and an empty text for a call
/// that was refused carries it as `refusal`, for the page to tell.
std::optional<std::string> unpaid_reason();

/// Throws the reply of `model_unanswered` before any call when the request may make no model call, for a step that
/// would otherwise answer as though the model had failed.
void refuse_unpaid();

/// The reply to a request whose model call gave nothing to use, having kept nothing of the step: 502, with the words
/// that say why when the request may make no model call (how to add a key, or that the demo's allowance is spent),
/// and otherwise `what` followed by ": the model call failed or was refused." So one condition reads the same on
/// every route, and no reply carries a provider's or a library's own message.
http::Error model_unanswered(std::string_view what);

}  // namespace orrivane
