#pragma once

#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The message that a whole stream of server-sent events adds up to: its "content" blocks in order, "stop_reason",
/// "stop_details" and "usage". Throws ProviderError when the stream reports an error, is malformed or ends early.
Json assemble_message(std::string_view stream);

}  // namespace orrivane
