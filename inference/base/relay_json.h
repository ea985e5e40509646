#pragma once

#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The JSON value of any kind in a relay's reply, which may stand in a code fence or among prose. When there is none,
/// the error record, which names the provider by its `label`.
Json parse_relay_json(std::string_view raw, std::string_view label);

/// A tool call's arguments from their text. Text that doesn't parse counts as no arguments.
inline Json parse_tool_arguments(std::string_view text) { return json::parse(text).value_or(Json::object()); }

}  // namespace orrivane
