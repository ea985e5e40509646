#pragma once

#include "tests/harness/graph.h"

namespace orrivane::test {

/// A small life: a family Branch with a Leaf under it, a band that strains health, a finished job and a Leaf with no
/// status under a Root.
inline void fill_life(const Graph& graph) {
  graph.branch("BRANCH_FAMILY", "Family", "BOUGH_CARE");
  graph.leaf("LEAF_SCHOOL", "School runs", "BRANCH_FAMILY");
  graph.leaf("LEAF_BAND", "  Band  ", "BOUGH_AESTHETICS", 0.8, {{"desc_text", "   Gigs on " + std::string(90, 'x')}});
  graph.leaf("LEAF_OLD", "Old job", "BOUGH_MASTERY", 0.8, {{"status", "DONE"}});
  graph.leaf("LEAF_SHELTER", "Shelter", "ROOT_JUSTICE", 0.8, {{"status", nullptr}});
  graph.edge("LEAF_BAND", "HINDERS", "BOUGH_VITALITY", {{"weight", 0.5}});
  graph.edge("LEAF_OLD", "HINDERS", "BOUGH_CARE", {{"weight", 0.5}});
}

}  // namespace orrivane::test
