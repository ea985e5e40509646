#pragma once

#include "graph_store/driver.h"

namespace orrivane {

/// Seeds the manifold, or repairs it, and prints what the graph then holds. A manifold that has every end and edge is
/// left as it is, without a write. Otherwise what is missing is created, and what is there gets its seed name, tier,
/// weights and integrity back and keeps its strain and vitality. All or nothing; throws GraphError.
void initialize_manifold_schema_kuzu(KuzuDriver& driver);

/// Whether all 16 basal ends exist; prints a warning when they don't. Throws GraphError.
bool assert_manifold_intact(Connection& conn);

}  // namespace orrivane
