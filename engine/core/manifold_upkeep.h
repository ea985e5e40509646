#pragma once

#include "graph_store/driver.h"

/// Keeping a graph's manifold whole and weighted. Each prints what it did, and lets a GraphError through.
namespace orrivane {

/// Seeds the manifold, or resets it to its seed values.
void initialize_manifold_schema(KuzuDriver& driver);

/// Seeds the manifold again only when an end is missing.
void synchronize_manifold_ends(KuzuDriver& driver);

/// Derives the ends' tiers and weights anew; call it after a change to the holarchy. Returns how many it wrote.
int recalculate_holarchic_geometry(KuzuDriver& driver);

/// Plants three starter Leaves, a resource and an entity. A starter Leaf or edge that exists is the person's by now,
/// and stays as it is.
void seed_universal_ends(KuzuDriver& driver);

}  // namespace orrivane
