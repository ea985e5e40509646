#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json.h"

/// One line of ASCII that carries a small record from one installation to another by copy and paste: an invite to a
/// collective decision, a participant's sealed assessment, or a mediation session handed over whole. Other
/// installations read these codes, so every byte is fixed:
///
///   code     = URL-safe base64, "=" kept, of the envelope's text
///   envelope = {"checksum": <16 hex digits>, "data": <payload>}, keys sorted, a blank after each "," and ":"
///   checksum = the start of the SHA-256 of the payload's text with no white space at all
///
/// Both texts are `json::canonical`. The checksum finds damage in copying; it has no key and proves no sender.
/// Everything here is a pure function of its arguments and the clock, safe from any thread.
namespace orrivane {

/// A code that can't be read, with the message that its sender is shown.
struct ShareCodeError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

/// {project_name, options, situation, created_at}; `options` are the project's {name, description} records.
std::string encode_collective_invite(std::string_view project_name, const Json& options,
                                     std::string_view situation = "");
/// Throws ShareCodeError; the payload needs a `project_name` and `options`, neither empty.
Json decode_collective_invite(std::string_view blob);

/// The artifact record unchanged: {participant_name, furthers, options, created_at}.
std::string encode_collective_artifact(const Json& artifact);
/// Throws ShareCodeError; the payload needs a `participant_name` that is not empty, and `options`.
Json decode_collective_artifact(std::string_view blob);

/// {session_id, node, created_at}; `node` is every property of the session's node as stored.
std::string encode_mediation_checkpoint(std::string_view session_id, const Json& node);
/// Throws ShareCodeError; the payload needs a `session_id` that is not empty, and `node`.
Json decode_mediation_checkpoint(std::string_view blob);

}  // namespace orrivane
