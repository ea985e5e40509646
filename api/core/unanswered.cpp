/*
 * Turns the permission that inference_permission() gives for the current request into the form a
 * caller needs: a sentence for a conversation, an optional reason, a thrown UnpaidCall or an HTTP
 * error.
 */
#include "api/core/unanswered.h"

#include <fmt/format.h>

#include "inference/authorization.h"

namespace orrivane {

std::string turn_unanswered() {
  const InferencePermission permission = inference_permission();
  return permission.allowed ? std::string(TURN_UNANSWERED) : permission.reason;
}

std::optional<std::string> unpaid_reason() {
  // Not const, unlike in the functions around it, so that the reason can be moved out.
  InferencePermission permission = inference_permission();
  if (permission.allowed) return std::nullopt;
  return std::move(permission.reason);
}

void refuse_unpaid() {
  if (std::optional<std::string> reason = unpaid_reason()) throw UnpaidCall{std::move(*reason)};
}

http::Error model_unanswered(std::string_view what) {
  // The permission is read when the error is built, not when the call was made.
  if (const InferencePermission permission = inference_permission(); !permission.allowed) {
    return http::Error(502, permission.reason, {{"outcome", "refused"}});
  }
  return http::Error(502, fmt::format("{}: the model call failed or was refused.", what), {{"outcome", "failed"}});
}

http::Error model_unread(std::string_view what) {
  return http::Error(500, fmt::format("{}: the model replied, but its reply could not be read.", what),
                     {{"outcome", "unread"}});
}

}  // namespace orrivane
