#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/candidate.h"
#include "graph_store/driver.h"

namespace orrivane {

struct CreatedBranch {
  std::string id;
  std::string name;
  std::string description;
  std::string bough;  ///< The end that it was wired to; empty when none.
};
ORRIVANE_TO_JSON(CreatedBranch, id, name, description, bough)

/// Every candidate counts in exactly one of `nodes_created`, `nodes_updated`, `errors` and `skipped_duplicates`.
struct E2WriteSummary {
  int nodes_created = 0;
  int nodes_updated = 0;
  int basal_mappings = 0;
  int errors = 0;
  int skipped_duplicates = 0;
  std::vector<CreatedBranch> created_nodes;
};
ORRIVANE_TO_JSON(E2WriteSummary, nodes_created, nodes_updated, basal_mappings, errors, skipped_duplicates,
                 created_nodes)

/// Writes approved candidates as Branches and then recalculates the geometry. An "update" of an existing Branch
/// replaces its name and description. Any other candidate becomes a new Branch, whose id is made of `session_tag` and
/// its name and never takes another's place, unless the graph holds an end that says nearly the same.
///
/// A failed write is printed and counted. A failure of the embedding model is thrown, and what was written stays.
/// Batches written at once into one graph are written one after the other, each checked against what the others wrote.
E2WriteSummary run_e2_graph_write(const std::vector<E2Candidate>& approved_candidates, std::string_view session_tag,
                                  KuzuDriver& driver, std::string_view contributor_id = "");

}  // namespace orrivane
