#include "graph_store/genesis.h"

#include "graph_store/manifold.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto SEED_ENDS = R"(
    UNWIND $ids AS id
    MERGE (n:BasalEnd {id: id})
    ON CREATE SET n.strain = 0.0, n.vitality = 1.0, n.is_universal = $universal, n.created_at = $now)";

constexpr auto RESET_ENDS = R"(
    MATCH (n:BasalEnd) WHERE n.id IN $ids
    SET n.name = list_extract($names, list_position($ids, n.id)), n.tier = $tier, n.weight = $weight,
        n.structural_weight = $structural_weight, n.integrity = 1.0, n.last_sync = $now)";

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

void seed(Connection& conn, const Tier& tier, std::int64_t now) {
  Json ids = Json::array();
  Json names = Json::array();
  for (const std::string_view id : tier.ids) {
    ids.push_back(id);
    names.push_back(text::title(text::replace(id, "_", ": ")));
  }
  conn.execute(SEED_ENDS, {{"ids", ids}, {"universal", tier.level == 0}, {"now", now}});
  conn.execute(RESET_ENDS, {{"ids", ids},
                            {"names", names},
                            {"tier", tier.level},
                            {"weight", tier.weight},
                            {"structural_weight", tier.structural_weight},
                            {"now", now}});
}

void seed(Connection& conn, const Layer& layer, std::int64_t now) {
  Json edges = Json::array();
  for (const ManifoldEdge& edge : manifold_edges()) {
    if (edge.rel != layer.rel) continue;
    edges.push_back({{"source", edge.from}, {"target", edge.to}, {"weight", edge.weight}, {"type", edge.type}});
  }
  conn.execute(fmt::format(R"(
      UNWIND $edges AS edge
      MATCH (a:BasalEnd {{id: edge.source}}), (b:BasalEnd {{id: edge.target}})
      MERGE (a)-[r:{}]->(b)
      SET r.weight = edge.weight, r.created_at = $now{})",
                           layer.rel, layer.more_properties),
               {{"edges", edges}, {"now", now}});
}

std::int64_t count_basal_ends(Connection& conn) {
  return conn.execute("MATCH (b:BasalEnd) RETURN count(b) AS n").count("n");
}

bool is_whole(std::int64_t basal_ends) { return std::cmp_greater_equal(basal_ends, MANIFOLD_SIZE); }

void report(Connection& conn) {
  const std::int64_t ends = count_basal_ends(conn);
  const std::int64_t furthers = conn.execute("MATCH ()-[r:FURTHERS]->() RETURN count(r) AS n").count("n");
  const std::int64_t resonances = conn.execute("MATCH ()-[r:RESONATES_WITH]->() RETURN count(r) AS n").count("n");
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
  conn.transaction([&] {
    for (const Tier& tier : TIERS) seed(conn, tier, now);
    for (const Layer& layer : LAYERS) seed(conn, layer, now);
  });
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
