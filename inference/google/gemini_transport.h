#pragma once

#include <string>

#include "inference/base/call.h"

namespace orrivane {

/// The key for a Gemini call: the person's own, else the environment's, else the configured one. Empty without any.
std::string get_api_key();

/// Whether the operator has set a Gemini key of their own.
bool gemini_operator_key();

namespace google {

/// Sends one generateContent request to the Gemini API and returns the decoded answer, within the time limits of
/// `options`. It starts no sooner than 12 seconds after the latest attempt on the same key, though calls that
/// overlap don't wait for each other, and calls on other keys never do. Rate limits, server errors, time-outs and
/// broken connections are tried again.
Json post_with_retry(const Json& body, const CallOptions& options);

}  // namespace google
}  // namespace orrivane
