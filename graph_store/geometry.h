#pragma once

#include "graph_store/driver.h"

namespace orrivane {

/// Gives each Bough a tier and a weight from its distance to the nearest Root along FURTHERS edges, where a strong
/// edge is a short step. Returns how many were written: 0 when the graph can't be read or has no Root.
int recalculate_holarchic_geometry_kuzu(KuzuDriver& driver);

}  // namespace orrivane
