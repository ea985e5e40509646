#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct SnapshotNode {
  std::string id;
  std::string name;   ///< Else its description, else its id.
  std::string table;  ///< BasalEnd, PersonalEnd or Project.
};
ORRIVANE_TO_JSON(SnapshotNode, id, name, table)

struct SnapshotEdge {
  std::string source;
  std::string target;
  std::string type;  ///< FURTHERS or HINDERS.
  double weight = 0.0;
};
ORRIVANE_TO_JSON(SnapshotEdge, source, target, type, weight)

struct GraphSnapshot {
  std::vector<SnapshotNode> nodes;
  std::vector<SnapshotEdge> edges;
  std::size_t total_projects = 0;
  std::size_t total_pillars = 0;
};
ORRIVANE_TO_JSON(GraphSnapshot, nodes, edges, total_projects, total_pillars)

/// The basal ends, the Branches and the active Leaves, with the edges among them. Throws GraphError.
GraphSnapshot build_graph_snapshot(const KuzuDriver& driver);

}  // namespace orrivane
