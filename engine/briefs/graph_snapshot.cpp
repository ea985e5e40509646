/*
 * Copies the live part of a graph into plain lists of nodes and edges. The nodes are read first,
 * because their ids decide which edges are kept, and the totals are counted from the finished
 * list.
 */
#include "engine/briefs/graph_snapshot.h"

#include <algorithm>
#include <unordered_set>

#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NODES = R"(
    MATCH (n:BasalEnd:PersonalEnd:Project) WHERE coalesce(n.status, 'ACTIVE') = 'ACTIVE'
    RETURN n.id AS id, n.name AS name, n.desc_text AS description, label(n) AS kind ORDER BY id)";

constexpr auto EDGES = "MATCH (a)-[r:{}]->(b) RETURN a.id AS source, b.id AS target, r.weight AS weight";

}  // namespace

GraphSnapshot build_graph_snapshot(const KuzuDriver& driver) {
  // Held until the return, so that no other holder of this lock can change the graph between the
  // read of the nodes and those of the edges.
  const auto held = driver.conn().lock();
  GraphSnapshot snapshot;
  std::unordered_set<std::string> shown;
  for (const Row& row : driver.conn().execute(NODES)) {
    const std::string id = *shown.insert(row.text("id")).first;
    snapshot.nodes.push_back(
        {id, text::or_else(row.text("name"), text::or_else(row.text("description"), id)), row.text("kind")});
  }
  for (const char* type : {"FURTHERS", "HINDERS"}) {
    for (const Row& row : driver.conn().execute(fmt::format(EDGES, type))) {
      SnapshotEdge edge{row.text("source"), row.text("target"), type, row.number("weight")};
      // Without this test an edge to a completed Project would name an id that is not among the
      // nodes.
      if (shown.contains(edge.source) && shown.contains(edge.target)) snapshot.edges.push_back(std::move(edge));
    }
  }
  snapshot.total_projects = std::ranges::count(snapshot.nodes, "Project", &SnapshotNode::table);
  snapshot.total_pillars = std::ranges::count(snapshot.nodes, "BasalEnd", &SnapshotNode::table);
  return snapshot;
}

}  // namespace orrivane
