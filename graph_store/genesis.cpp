#include "graph_store/genesis.h"

#include "graph_store/manifold.h"
#include "graph_store/tables.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Seeding takes two roads. The first resets what is there in one scan of its table; the library finds a node or an
// edge by its ends' ids far more slowly than it reads every row of these small tables. Only when that scan did not
// meet every seed does the second road merge them all, creating what is missing.

/// Sets every present end's seed values, keeping what a life in the graph has changed; counts the ends it met.
constexpr auto RESET_ENDS = R"(
    MATCH (n:BasalEnd)
    WITH n, list_position($ids, n.id) AS at
    WHERE at > 0
    WITH n, at, list_extract($seeds, at) AS seed
    SET n.name = seed.name, n.tier = seed.tier, n.weight = seed.weight, n.structural_weight = seed.structural_weight,
        n.integrity = 1.0, n.last_sync = $now
    RETURN count(DISTINCT at) AS n)";

/// Creates the ends that are missing and sets every end's seed values.
constexpr auto MERGE_ENDS = R"(
    UNWIND $seeds AS seed
    MERGE (n:BasalEnd {id: seed.id})
    ON CREATE SET n.strain = 0.0, n.vitality = 1.0, n.is_universal = seed.universal, n.created_at = $now
    SET n.name = seed.name, n.tier = seed.tier, n.weight = seed.weight, n.structural_weight = seed.structural_weight,
        n.integrity = 1.0, n.last_sync = $now)";

struct Tier {
  std::span<const std::string_view> ids;
  int level;
  double weight;
  double structural_weight;
};

/// What the edges of one rel table hold besides their weight and time.
struct Layer {
  std::string_view rel;
  std::string_view more_properties;
};

constexpr std::array TIERS{Tier{ROOT_IDS, 0, ROOT_SEED_WEIGHT, 0.1}, Tier{BOUGH_IDS, 1, BOUGH_SEED_WEIGHT, 0.05}};

constexpr std::array LAYERS{
    Layer{"FURTHERS", ""},
    Layer{"TENSION", ", r.type = edge.type, r.load = 0.0, r.vector = 0.0"},
    Layer{"RESONATES_WITH", ", r.type = edge.type, r.load = 0.0"},
};

void seed_ends(Connection& conn, std::int64_t now) {
  Json ids = Json::array();
  Json seeds = Json::array();
  for (const Tier& tier : TIERS) {
    for (const std::string_view id : tier.ids) {
      ids.push_back(id);
      seeds.push_back({{"id", id},
                       {"name", text::title(text::replace(id, "_", ": "))},
                       {"universal", tier.level == 0},
                       {"tier", tier.level},
                       {"weight", tier.weight},
                       {"structural_weight", tier.structural_weight}});
    }
  }
  const Params params{{"ids", ids}, {"seeds", seeds}, {"now", now}};
  const std::int64_t met = conn.execute(RESET_ENDS, params).count("n");
  if (std::cmp_less(met, seeds.size())) conn.execute(MERGE_ENDS, params);
}

/// The keys ("from>to") and the seeds of one layer's edges.
std::pair<Json, Json> layer_edges(const Layer& layer) {
  Json keys = Json::array();
  Json edges = Json::array();
  for (const ManifoldEdge& edge : manifold_edges()) {
    if (edge.rel != layer.rel) continue;
    keys.push_back(fmt::format("{}>{}", edge.from, edge.to));
    edges.push_back({{"source", edge.from}, {"target", edge.to}, {"weight", edge.weight}, {"type", edge.type}});
  }
  return {keys, edges};
}

/// Whether every end and every edge of the manifold is there. Reads only.
bool is_whole_manifold(Connection& conn) {
  Json ids = Json::array();
  for (const Tier& tier : TIERS) {
    for (const std::string_view id : tier.ids) ids.push_back(id);
  }
  // Reads every column that a seeding writes, so that a graph which could not be seeded can't be read as whole.
  const std::int64_t ends = conn.execute(R"(
      MATCH (n:BasalEnd) WHERE list_contains($ids, n.id)
      RETURN count(DISTINCT n.id) AS n, min(n.name) AS name, min(n.tier) AS tier, min(n.weight) AS weight,
             min(n.structural_weight) AS structural_weight, min(n.integrity) AS integrity, min(n.last_sync) AS synced)",
                                         {{"ids", ids}})
                                .count("n");
  if (std::cmp_less(ends, ids.size())) return false;
  return std::ranges::all_of(LAYERS, [&](const Layer& layer) {
    const auto [keys, edges] = layer_edges(layer);
    const std::int64_t found = conn.execute(fmt::format(R"(
        MATCH (a:BasalEnd)-[:{}]->(b:BasalEnd)
        WITH concat(a.id, '>', b.id) AS key
        WHERE list_contains($keys, key)
        RETURN count(DISTINCT key) AS n)",
                                                        layer.rel),
                                            {{"keys", keys}})
                                   .count("n");
    return std::cmp_greater_equal(found, keys.size());
  });
}

void seed(Connection& conn, const Layer& layer, std::int64_t now) {
  const auto [keys, edges] = layer_edges(layer);
  const Params params{{"keys", keys}, {"edges", edges}, {"now", now}};
  const std::int64_t met = conn.execute(fmt::format(R"(
      MATCH (a:BasalEnd)-[r:{}]->(b:BasalEnd)
      WITH r, list_position($keys, concat(a.id, '>', b.id)) AS at
      WHERE at > 0
      WITH r, at, list_extract($edges, at) AS edge
      SET r.weight = edge.weight, r.created_at = $now{}
      RETURN count(DISTINCT at) AS n)",
                                                    layer.rel, layer.more_properties),
                                        params)
                               .count("n");
  if (std::cmp_greater_equal(met, edges.size())) return;
  conn.execute(fmt::format(R"(
      UNWIND $edges AS edge
      MATCH (a:BasalEnd {{id: edge.source}}), (b:BasalEnd {{id: edge.target}})
      MERGE (a)-[r:{}]->(b)
      SET r.weight = edge.weight, r.created_at = $now{})",
                           layer.rel, layer.more_properties),
               params);
}

std::int64_t count_basal_ends(Connection& conn) {
  return conn.execute("MATCH (b:BasalEnd) RETURN count(b) AS n").count("n");
}

bool is_whole(std::int64_t basal_ends) { return std::cmp_greater_equal(basal_ends, MANIFOLD_SIZE); }

void report(Connection& conn) {
  const std::int64_t ends = count_basal_ends(conn);
  const auto count_edges = [&](std::string_view rel) {
    return conn.execute(fmt::format("MATCH {} RETURN count(r) AS n", every_edge_pattern(rel))).count("n");
  };
  const std::int64_t furthers = count_edges("FURTHERS");
  const std::int64_t resonances = count_edges("RESONATES_WITH");
  console::line("[*] LAYER 1: {} FURTHERS edges (structural skeleton)", furthers);
  console::line("[*] LAYER 2: {} RESONATES_WITH edges (stress network)", resonances);
  console::line("[*] Total manifold: {} nodes", ends);
  if (is_whole(ends)) {
    console::line("[*] GENESIS COMPLETE — manifold intact.");
  } else {
    console::line("[GENESIS WARNING]: Only {}/16 nodes created. Check for errors above.", ends);
  }
}

}  // namespace

void initialize_manifold_schema_kuzu(KuzuDriver& driver) {
  Connection& conn = driver.conn();
  const std::int64_t now = _now_ms();
  console::line("!!! [GENESIS] INITIALIZING 16D TENSEGRITY MANIFOLD (KUZU v12.0) !!!");
  // A whole manifold is left as it is, without a write: a request that only reads it, or whose model call is then
  // refused, changes nothing in the graph, its log included.
  if (!is_whole_manifold(conn)) {
    conn.transaction([&] {
      seed_ends(conn, now);
      for (const Layer& layer : LAYERS) seed(conn, layer, now);
    });
  }
  report(conn);
}

bool assert_manifold_intact(Connection& conn) {
  const std::int64_t ends = count_basal_ends(conn);
  if (is_whole(ends)) return true;
  console::line(
      "\n[KUZU INTEGRITY WARNING]: Manifold has {}/16 BasalEnd nodes. Physics engine results will be unreliable. Run "
      "initialize_manifold_schema() to restore.\n",
      ends);
  return false;
}

}  // namespace orrivane
