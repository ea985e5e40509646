#pragma once

#include <string_view>

#include "engine/core/track.h"
#include "graph_store/driver.h"

namespace orrivane {

/// Call it after a verdict. On the individual track, once the person's pattern digest is more than a day old, renews it
/// from their decisions and their recurring tension, with up to three model calls; until then it costs one read. A step
/// that fails is left out, and nothing is thrown.
void run_coherence_synthesis_if_stale(KuzuDriver& driver, std::string_view db_path, Track track);

}  // namespace orrivane
