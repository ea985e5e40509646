#pragma once

#include "support/json.h"

namespace orrivane {

/// The flags, counters and intermediate results with which a conversation starts. Steps add keys of their own, and
/// a missing key differs from a null one, so read it with the `json::` helpers: indexing inserts.
Json _default_dialogue_state();

}  // namespace orrivane
