#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "support/json.h"

/// What a person has declared in their graph, as the Think philosopher and the guide chat are told it, and whether the
/// graph is too thin to reason from. Every call reads the graph afresh; a read that fails leaves only its own part
/// empty and is not told.
namespace orrivane {

/// One link of a Branch to the Bough that it furthers: a Branch that furthers two Boughs is two of these.
struct CoverageBranch {
  std::string id;
  std::string name;
  std::string bough;
  std::string desc;  ///< Trimmed.
};
ORRIVANE_TO_JSON(CoverageBranch, id, name, bough, desc)

/// At most 20 Branch links by Bough and name, and at most 8 active Leaves by name.
struct GraphCoverage {
  std::vector<CoverageBranch> branches;
  std::vector<std::string> active_leaves;
  std::int64_t maxim_count = 0;  ///< Every recorded pulse, whatever its verdict.
  OrderedMap<std::string> leaf_descs;
};

/// Never throws; without a driver it reads nothing.
GraphCoverage _load_graph_coverage(KuzuDriver* driver);

struct ThinkGraphBrief {
  std::string state;  ///< "empty" without a named Branch, "sparse" below four furthered Boughs, else "populated".
  std::vector<std::string> vacuum_boughs;     ///< In the manifold's order, as are the populated ones.
  std::vector<std::string> populated_boughs;  ///< Together the two hold all eight.
  std::vector<CoverageBranch> branches;
  std::vector<std::string> active_leaves;
  OrderedMap<std::string> leaf_descs;
  std::int64_t maxim_count = 0;
};

ThinkGraphBrief _think_graph_brief(KuzuDriver& driver);

/// The brief as the Think philosopher reads it.
std::string _think_brief_to_str(const ThinkGraphBrief& brief);

/// The brief as the guide chat reads it: Branches with the ids that its actions name, and a density line.
std::string _chat_graph_brief(KuzuDriver& driver);

/// "Care"; an id of no Bough loses its "BOUGH_" and is title-cased.
std::string think_bough_label(std::string_view bough_id);

}  // namespace orrivane
