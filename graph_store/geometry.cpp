/*
 * Turns the strength of FURTHERS edges into path lengths and writes the result back as tier and
 * weight. The ends and edges are read first, the distances are then worked out in memory, and only
 * after that are ends written, all under one hold of the connection's lock. A run without ends,
 * readable edges or a universal end stops before the first write.
 */
#include "graph_store/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "support/guarded.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr auto BASAL_ENDS = "MATCH (n:BasalEnd) RETURN n.id AS id, coalesce(n.is_universal, false) AS is_univ";

// An edge that leaves a basal end reaches a basal end, so no other edge lies on a path to a Root.
constexpr auto EDGES = R"(
    MATCH (a:BasalEnd)-[r:FURTHERS]->(b:BasalEnd) RETURN a.id AS src, b.id AS dst, coalesce(r.weight, 1.0) AS w)";

constexpr auto PLACE = "MATCH (n:BasalEnd {id: $id}) SET n.tier = $tier, n.weight = $w";

constexpr double UNREACHABLE = std::numeric_limits<double>::infinity();
constexpr std::int64_t UNREACHABLE_TIER = 99;
constexpr double WEIGHT_PER_STEP = 0.85;

using Costs = std::map<std::pair<std::string, std::string>, double>;

Costs read_costs(Connection& conn) {
  Costs costs;
  for (const Row& row : conn.execute(EDGES)) {
    const double weight = row.number("w");
    // A strong edge is short: weight 0.5 costs 2, weight 0.85 about 1.18. Zero or less would give
    // an infinite or negative step, so it costs 1.
    costs[{row.text("src"), row.text("dst")}] = weight > 0.0 ? 1.0 / weight : 1.0;
  }
  return costs;
}

/// Bellman-Ford from all the Roots at once, which is plenty for sixteen nodes.
OrderedMap<double> distances_to_roots(const KuzuResult& ends, const Costs& costs) {
  OrderedMap<double> distance;
  for (const Row& end : ends) distance[end.text("id")] = end.flag("is_univ") ? 0.0 : UNREACHABLE;
  // A shortest path visits no end twice, so this many rounds settle the distances in whatever
  // order the edges come.
  for (std::size_t round = 0; round < ends.size(); ++round) {
    for (const auto& [edge, cost] : costs) {
      distance[edge.first] = std::min(distance[edge.first], cost + distance[edge.second]);
    }
  }
  return distance;
}

bool place(Connection& conn, const std::string& id, double distance) try {
  // Infinity has no integer value, so it is caught before rounding. One edge of weight 0.85 gives
  // distance 1.18, tier 1 and weight 0.83; an unreachable end gets tier 99 and weight 0.
  const std::int64_t tier = distance == UNREACHABLE ? UNREACHABLE_TIER : number::nearest(distance);
  conn.execute(PLACE, {{"id", id}, {"tier", tier}, {"w", std::pow(WEIGHT_PER_STEP, distance)}});
  return true;
} catch (const GraphError&) {
  // A failed write costs this end alone: it isn't counted, and the loop goes on.
  return false;
}

KuzuResult read_ends(Connection& conn) try { return conn.execute(BASAL_ENDS); } catch (const GraphError&) {
  return {};
}

}  // namespace

int recalculate_holarchic_geometry_kuzu(KuzuDriver& driver) {
  Connection& conn = driver.conn();
  const auto held = conn.lock();
  const KuzuResult ends = read_ends(conn);
  if (ends.empty()) return 0;

  Costs costs;
  if (!guarded("[GEOMETRY ERROR]: Could not load FURTHERS edges: ", [&] { costs = read_costs(conn); })) return 0;
  if (std::ranges::none_of(ends, [](const Row& end) { return end.flag("is_univ"); })) {
    console::line("[GEOMETRY ERROR]: No universal nodes found. Cannot calibrate.");
    return 0;
  }

  OrderedMap<double> distance = distances_to_roots(ends, costs);
  int written = 0;
  for (const Row& end : ends) {
    const std::string id = end.text("id");
    if (!end.flag("is_univ") && place(conn, id, distance[id])) ++written;
  }
  console::line("[*] GEOMETRY: {} nodes calibrated via Path Physics (Bellman-Ford).", written);
  driver.checkpoint();
  return written;
}

}  // namespace orrivane
