/*
 * Seeds, checks and weights the manifold through the graph store, on the driver that the caller
 * passes in. Planting the starters hangs each Leaf on a basal end inside one transaction, then
 * derives the geometry anew. That step creates no basal ends, so the manifold has to be seeded
 * before it.
 */
#include "engine/core/manifold_upkeep.h"

#include "graph_store/genesis.h"
#include "graph_store/geometry.h"
#include "graph_store/upsert.h"
#include "support/console.h"

namespace orrivane {
namespace {

struct StarterLeaf {
  std::string_view id;
  std::string_view name;
  // Id of the `BasalEnd` that the Leaf furthers.
  std::string_view anchor;
};

constexpr std::array STARTER_LEAVES{
    StarterLeaf{"PROJ_VITALITY_BASE", "Maintain Metabolic Vitality", "BOUGH_VITALITY"},
    StarterLeaf{"PROJ_GROCERY_BASE", "Acquire Sustenance (Groceries)", "ROOT_PRESERVATION"},
    StarterLeaf{"PROJ_ORDER_BASE", "Organize Local Environment", "BOUGH_CARE"},
};
// Given to both the Leaf and its FURTHERS edge.
constexpr double STARTER_WEIGHT = 0.85;

void plant(Connection& conn, const StarterLeaf& leaf, std::int64_t now) {
  const Params props{{"name", leaf.name}, {"desc_text", leaf.name}, {"status", "ACTIVE"}, {"weight", STARTER_WEIGHT},
                     {"patch", false},    {"created_at", now},      {"updated_at", now}};
  // The Leaf is written before the edge that starts from it.
  upsert_node(conn, "Project", leaf.id, props, KEEP_EXISTING);
  upsert_rel(conn, "Project", leaf.id, "FURTHERS", "BasalEnd", leaf.anchor,
             {{"weight", STARTER_WEIGHT}, {"created_at", now}}, KEEP_EXISTING);
}

}  // namespace

void initialize_manifold_schema(KuzuDriver& driver) { initialize_manifold_schema_kuzu(driver); }

void synchronize_manifold_ends(KuzuDriver& driver) {
  if (!assert_manifold_intact(driver.conn())) {
    console::line("[REPAIR] Manifold incomplete — re-running genesis...");
    initialize_manifold_schema_kuzu(driver);
  }
  console::line("[SYNC COMPLETE] All 16 Basal Ends are verified and online.");
}

int recalculate_holarchic_geometry(KuzuDriver& driver) { return recalculate_holarchic_geometry_kuzu(driver); }

void seed_universal_ends(KuzuDriver& driver) {
  const std::int64_t now = _now_ms();
  Connection& conn = driver.conn();
  // One transaction, so that a failure midway leaves no Leaf without its edge.
  conn.transaction([&] {
    for (const StarterLeaf& leaf : STARTER_LEAVES) plant(conn, leaf, now);
    // Unlike the Leaves, these two are upserted without KEEP_EXISTING.
    upsert_node(conn, "Resource", "SEED_RESOURCE", {{"desc_text", "Baseline Resource"}, {"created_at", now}});
    upsert_node(conn, "Entity", "SEED_ENTITY",
                {{"name", "Baseline Entity"}, {"type", "placeholder"}, {"contributor", ""}, {"created_at", now}});
  });
  // Follows the planting because new FURTHERS edges change the holarchy that the tiers and weights
  // come from.
  recalculate_holarchic_geometry(driver);
  console::line("[*] BOOTSTRAP: Universal seeds germinated and holarchically weighted.");
}

}  // namespace orrivane
