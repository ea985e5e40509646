#include "graph_store/walkers.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "support/guarded.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto ALL_BOUGHS = "MATCH (b:BasalEnd) WHERE b.tier = 1 RETURN b.id AS id ORDER BY b.id";

/// The two ways in which a Leaf `p` reaches a basal end `b`.
constexpr std::array LEAF_PATHS{
    "(p:Project)-[:FURTHERS]->(b:BasalEnd)",
    "(p:Project)-[:FURTHERS]->(pe:PersonalEnd)-[:FURTHERS]->(b:BasalEnd)",
};

constexpr auto BRANCH_EDGES = "MATCH (pe:PersonalEnd)-[:FURTHERS]->(b:BasalEnd) WHERE b.tier = 1 RETURN b.id AS id";

constexpr auto BRANCHES = R"(
    MATCH (pe:PersonalEnd) OPTIONAL MATCH (pe)-[:FURTHERS]->(b:BasalEnd)
    RETURN pe.id AS id, pe.name AS name, coalesce(pe.desc_text,'') AS description, b.id AS bough)";

constexpr auto BRANCHES_WITH_LEAVES = "MATCH (p:Project)-[:FURTHERS]->(pe:PersonalEnd) RETURN DISTINCT pe.id AS id";

constexpr auto DIRECT_LOADS = R"(
    MATCH (p:Project)-[r:FURTHERS]->(b:BasalEnd) WHERE b.tier = 1
    RETURN p.id AS proj_id, b.id AS bough_id, r.weight AS w)";

constexpr auto BRANCH_LOADS = R"(
    MATCH (p:Project)-[r1:FURTHERS]->(pe:PersonalEnd)-[r2:FURTHERS]->(b:BasalEnd) WHERE b.tier = 1
    RETURN p.id AS proj_id, b.id AS bough_id, r1.weight AS w1, r2.weight AS w2)";

using LeafAndBough = std::pair<std::string, std::string>;

/// The distinct `columns` over the active Leaves that reach a Bough, either way.
std::vector<Row> active_reach(Connection& conn, std::string_view columns) {
  std::vector<Row> rows;
  for (const std::string_view path : LEAF_PATHS) {
    const KuzuResult found = conn.execute(fmt::format(
        "MATCH {} WHERE b.tier = 1 AND coalesce(p.status,'ACTIVE')='ACTIVE' RETURN DISTINCT {}", path, columns));
    rows.insert(rows.end(), found.begin(), found.end());
  }
  return rows;
}

}  // namespace

double carried(const Row& row, std::string_view column) {
  const double weight = row.number(column);
  return weight == 0.0 ? 0.5 : weight;
}

LeafyBoughs get_leafy_boughs(KuzuDriver& driver, std::vector<std::string> bough_ids) {
  Connection& conn = driver.conn();
  // One read of which Leaf reaches which Bough gives both the bar and the counts.
  std::set<LeafAndBough> reached;
  guarded("[LEAFY BOUGHS ERROR]: ", [&] {
    if (bough_ids.empty()) bough_ids = conn.execute(ALL_BOUGHS).texts("id");
    for (const Row& row : active_reach(conn, "p.id AS proj_id, b.id AS id")) {
      reached.emplace(row.text("proj_id"), row.text("id"));
    }
  });

  OrderedMap<int> counts;
  for (const auto& [leaf, bough] : reached) ++counts[bough];
  LeafyBoughs result;
  for (const std::string& id : bough_ids) {
    result.leaf_counts[id] = counts.value_or(id, 0);
    (result.leaf_counts[id] > 0 ? result.leafy_ids : result.empty_ids).push_back(id);
  }
  return result;
}

BranchPresence get_branch_presence(KuzuDriver& driver, std::vector<std::string> bough_ids) {
  OrderedMap<int> counts;
  guarded("[BRANCH PRESENCE ERROR]: ", [&] {
    if (bough_ids.empty()) bough_ids = driver.conn().execute(ALL_BOUGHS).texts("id");
    for (const Row& row : driver.conn().execute(BRANCH_EDGES)) ++counts[row.text("id")];
  });

  BranchPresence result;
  for (const std::string& id : bough_ids) {
    result.branch_counts[id] = counts[id];
    (counts[id] > 0 ? result.branched_ids : result.empty_ids).push_back(id);
  }
  return result;
}

std::vector<SparseBranch> get_branches_without_leaves(KuzuDriver& driver) {
  std::vector<SparseBranch> sparse;
  guarded("[BRANCHES WITHOUT LEAVES ERROR]: ", [&] {
    const KuzuResult branches = driver.conn().execute(BRANCHES);
    const std::vector<std::string> with_leaves = driver.conn().execute(BRANCHES_WITH_LEAVES).texts("id");
    std::unordered_set<std::string> settled(with_leaves.begin(), with_leaves.end());
    for (const Row& row : branches) {
      const std::string id = row.text("id");
      if (id.empty() || !settled.insert(id).second) continue;
      sparse.push_back({id, text::or_else(row.text("name"), id), row.text("description"), row.text("bough")});
    }
  });
  return sparse;
}

PillarLoading get_pillar_loading(KuzuDriver& driver) {
  Connection& conn = driver.conn();
  OrderedMap<double> loading;
  guarded("[PILLAR LOADING ERROR]: ", [&] {
    const auto held = conn.lock();
    for (const Row& row : conn.execute(ALL_BOUGHS)) loading[row.text("id")] = 0.0;

    std::set<LeafAndBough> seen;
    for (const Row& row : conn.execute(DIRECT_LOADS)) {
      seen.emplace(row.text("proj_id"), row.text("bough_id"));
      loading[row.text("bough_id")] += carried(row, "w");
    }
    for (const Row& row : conn.execute(BRANCH_LOADS)) {
      if (!seen.emplace(row.text("proj_id"), row.text("bough_id")).second) continue;
      loading[row.text("bough_id")] += carried(row, "w1") * carried(row, "w2");
    }
    for (auto& [id, load] : loading) load = number::round(load, 4);
  });
  return {loading};
}

}  // namespace orrivane
