#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/http/message.h"
#include "inference/authorization.h"
#include "session/session.h"

namespace orrivane {

/// What a turn of a conversation with the model answers when the model gave no reply: the conversation then stays as
/// it was.
inline constexpr std::string_view TURN_UNANSWERED =
    "No reply came from the model just now, so your message was not kept. Send it again, or check your key in "
    "Settings.";

/// What a turn of a conversation answers when the model's reply came but holds nothing to tell (a record, bare
/// markup): the conversation then stays as it was, and the reply's own words are never shown.
inline constexpr std::string_view TURN_UNREAD =
    "The model replied, but its reply could not be read, so your message was not kept. Send it again.";

/// What a turn answers when the model gave no reply: the words that say why when the request may make no model call,
/// else `TURN_UNANSWERED`.
std::string turn_unanswered();

/// Why the request may make no model call, when it may not. A reply that keeps 200 and an empty text for a call
/// that was refused carries it as `refusal`, for the page to tell.
std::optional<std::string> unpaid_reason();

/// Throws UnpaidCall, the answer that the model call itself would give, for a step that writes before its first
/// call (such as making members' graphs ready) when nobody pays for that call: so the write isn't made for nothing.
void refuse_unpaid();

/// One turn of a conversation on the session: what `turn` answers, or, when it asked for a model call that nobody
/// pays for, what `refused` makes of the reason, with the session's conversation as it stood before the turn. The
/// model call that nobody pays for ends any other request with 502 and the reason.
template <class Turn, class Refused>
auto turn_or_refusal(OrrivaneSession& session, const Turn& turn, const Refused& refused) -> decltype(turn()) {
  const Json state = session.dialogue_state;
  const std::vector<std::string> lines = session.context_buffer;
  try {
    return turn();
  } catch (UnpaidCall& unpaid) {
    session.dialogue_state = state;
    session.context_buffer = lines;
    return refused(std::move(unpaid.reason));
  }
}

/// What `call` gives, or, when it asked for a model call that nobody pays for, nothing, with the reason in `refusal`:
/// for a reply that tells a refusal in its own shape. A refused call has no value to be read as the model's answer;
/// a reply that shows it as an empty text says so with `value_or`, beside the reason.
template <class Call>
auto or_refusal(const Call& call, std::optional<std::string>& refusal) -> std::optional<decltype(call())> {
  try {
    return call();
  } catch (UnpaidCall& unpaid) {
    refusal = std::move(unpaid.reason);
    return std::nullopt;
  }
}

/// The reply to a request whose model call gave nothing to use, having kept nothing of the step: 502, with the words
/// that say why when the request may make no model call (how to add a key, or that the demo's allowance is spent),
/// and `outcome` "refused", and otherwise `what` followed by ": the model call failed or was refused.", and `outcome`
/// "failed". So one condition reads the same on every route, and no reply carries a provider's or a library's own
/// message.
http::Error model_unanswered(std::string_view what);

/// The reply to a request whose model call came back with a reply that holds nothing of what was asked, having kept
/// nothing of the step: 500, `what` followed by ": the model replied, but its reply could not be read.", and `outcome`
/// "unread". It is never told as a failed call, and the reply's own words are never shown as the model's answer.
http::Error model_unread(std::string_view what);

}  // namespace orrivane
