#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/editor/edges.h"
#include "engine/core/track.h"

namespace orrivane {

/// What keeps a hand-entered Leaf from being a commitment in form, as messages for its author; none when it may be
/// written. The content is never judged.
std::vector<std::string> _validate_commitment(std::string_view name, std::string_view description,
                                              std::string_view contributor, Track track,
                                              const ConnectionList& basal_connections);

}  // namespace orrivane
