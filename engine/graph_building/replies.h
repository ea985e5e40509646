#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/gateway.h"
#include "engine/core/stand_in.h"

/// How the graph-building dialogues read what a model answers.
namespace orrivane {

/// The model's text, untrimmed; nothing when it is blank or the call fails. An exception is printed after `error_tag`.
std::optional<std::string> spoken(std::string_view error_tag, std::string_view prompt, const LlmOptions& options);

/// The model's text, untrimmed, or the fixed text of `fallback`, said as one, when it is blank or the call fails. An
/// exception is printed after `error_tag`.
std::string spoken_or(const StandIn& fallback, std::string_view error_tag, std::string_view prompt,
                      const LlmOptions& options);

/// The JSON that a reply holds. Of a text that is the span from the first `opener`, "{" or "[", to the last closer,
/// and null without such a span; any other reply stands as it is. Throws std::runtime_error when the span is malformed.
Json json_within(const Json& reply, char opener);

}  // namespace orrivane
