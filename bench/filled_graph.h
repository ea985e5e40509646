/*
 * Fills a test graph with data that follows from the loop index alone, so the same count gives the
 * same nodes and edges in each run.
 */
#pragma once

#include "graph_store/manifold.h"
#include "tests/harness/graph.h"

namespace orrivane {

/// Every Leaf joins Boughs, and every tenth hinders a Root.
inline void add_leaves(const test::Graph& graph, std::size_t count) {
  for (const std::string_view bough : BOUGH_IDS) graph.branch(fmt::format("BRANCH_{}", bough), bough, bough);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string id = fmt::format("LEAF_{}", index);
    graph.leaf(id, id, fmt::format("BRANCH_{}", BOUGH_IDS[index % 8]));
    // The index is read in base 8: its last digit picks the branch, the next two the Boughs
    // furthered. Leaf 83 sits under Bough 3 and furthers 2 and 1; Leaves 0 to 7 further Bough 0
    // twice.
    graph.edge(id, "FURTHERS", BOUGH_IDS[index / 8 % 8]);
    graph.edge(id, "FURTHERS", BOUGH_IDS[index / 64 % 8]);
    // Multiples of ten are even, so only Roots 0, 2, 4 and 6 are hindered: Leaf 30 takes Root 6.
    if (index % 10 == 0) graph.edge(id, "HINDERS", ROOT_IDS[index % 8]);
  }
}

inline void add_verdicts(const test::Graph& graph, int count) {
  graph.node("Person", "ORRIVANE_01");
  for (int index = 0; index < count; ++index) {
    const std::string id = fmt::format("TRACE_{}", index);
    const auto* verdict = index % 3 == 0 ? "HARD_VETO" : "APPROVED";
    graph.node("ManifoldPoint", id,
               {{"timestamp_ms", index}, {"verdict", verdict}, {"status", verdict}, {"formal_maxim", "I will " + id}});
    graph.edge("ORRIVANE_01", "TRACE", id);
  }
}

}  // namespace orrivane
