/*
 * Checks the seeding of the manifold, the placing of its boughs, and the two readers that turn
 * stored nodes into a map or into metadata. Most tests start from a test::Graph, which already
 * holds the seeded nodes and edges, then damage or extend it, call one function again and compare
 * what is stored, returned or printed. The numbers expected here depend on that seed, so a change
 * to a seeded weight or edge count shows in several tests at once.
 */
#include <cmath>
#include <filesystem>

#include <gmock/gmock.h>

#include "graph_store/genesis.h"
#include "graph_store/geometry.h"
#include "graph_store/manifold_map.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

TEST(Genesis, SeedsSixteenEndsAndSixtyFourEdges) {
  KuzuDriver driver("~/new.db");
  // The check must fail on the unseeded graph first, or its success after the genesis would prove
  // nothing.
  EXPECT_FALSE(assert_manifold_intact(driver.conn()));
  initialize_manifold_schema_kuzu(driver);

  EXPECT_TRUE(assert_manifold_intact(driver.conn()));
  // The two layers printed are not the whole: 8 FURTHERS and 48 RESONATES_WITH edges, with 8
  // TENSION edges, make the 64.
  EXPECT_THAT(test::printed(), HasSubstr("[*] LAYER 1: 8 FURTHERS edges (structural skeleton)\n"
                                         "[*] LAYER 2: 48 RESONATES_WITH edges (stress network)\n"
                                         "[*] Total manifold: 16 nodes\n"
                                         "[*] GENESIS COMPLETE — manifold intact.\n"));
  const auto rows = [&](std::string_view query) { return json::spaced(driver.conn().execute(query).data()); };
  EXPECT_EQ(rows("MATCH (r:BasalEnd)-[t:TENSION]->(b {id: 'BOUGH_CARE'}) "
                 "RETURN r.name AS r, r.is_universal AS u, b.name AS b, b.tier AS tier, t.weight AS w, t.type AS t"),
            R"([{"r": "Root: Flourishing", "u": true, "b": "Bough: Care", "tier": 1, "w": 0.9, "t": "MONITORING"}])");
  // The rows are compared as one text, so the order has to be fixed by the query.
  EXPECT_EQ(rows("MATCH (:BasalEnd {id: 'ROOT_FREEDOM'})-[r:RESONATES_WITH]->(b) RETURN b.id AS id, r.weight AS w "
                 "ORDER BY id"),
            R"([{"id": "BOUGH_POLITEIA", "w": 0.75}, {"id": "ROOT_FLOURISHING", "w": 0.75}, )"
            R"({"id": "ROOT_JUSTICE", "w": 0.85}, {"id": "ROOT_REASON", "w": 0.85}])");
}

// The printed count takes in FURTHERS edges between any tables: the 8 seeded and the 5 added here
// make 13, while RESONATES_WITH stays at 48.
TEST(Genesis, CountsEveryEdgeOfItsLayersInTheWholeGraph) {
  const test::Graph graph;
  graph.node("Project", "P1");
  graph.node("PersonalEnd", "E1");
  graph.node("AffectedParty", "A1");
  graph.edge("P1", "FURTHERS", "ROOT_REASON");
  graph.edge("P1", "FURTHERS", "E1");
  graph.edge("E1", "FURTHERS", "BOUGH_CARE");
  graph.edge("A1", "FURTHERS", "ROOT_AGENCY");
  graph.edge("A1", "FURTHERS", "E1");
  test::printed();

  initialize_manifold_schema_kuzu(graph.driver());

  EXPECT_THAT(test::printed(), HasSubstr("[*] LAYER 1: 13 FURTHERS edges (structural skeleton)\n"
                                         "[*] LAYER 2: 48 RESONATES_WITH edges (stress network)\n"));
}

TEST(Genesis, RepairsAndResetsButKeepsWhatWasLived) {
  const test::Graph graph;
  graph.node("BasalEnd", "BOUGH_MASTERY", {{"name", "x"}, {"weight", 0.2}, {"strain", 0.4}, {"created_at", 7}});
  graph.conn().execute("MATCH ()-[r:TENSION]->() SET r.load = 0.5");
  graph.conn().execute("MATCH ()-[r:RESONATES_WITH]->() SET r.weight = 0.1");
  // Takes the bough's edges with it, so the manifold is no longer whole and the genesis has to
  // write.
  graph.conn().execute("MATCH (n:BasalEnd {id: 'BOUGH_CARE'}) DETACH DELETE n");
  test::sandbox().clock.freeze_at(1234);
  initialize_manifold_schema_kuzu(graph.driver());

  // Name and weight return to their seed values, while strain and created_at keep what was stored;
  // only last_sync takes the frozen time.
  EXPECT_EQ(graph.count("(:BasalEnd {id: 'BOUGH_MASTERY', name: 'Bough: Mastery', weight: 0.85, strain: 0.4, "
                        "created_at: 7, last_sync: 1234})"),
            1);
  EXPECT_EQ(graph.count("(:BasalEnd {id: 'BOUGH_CARE', created_at: 1234, is_universal: false, vitality: 1.0})"), 1);
  // Exactly 64 shows both that the deleted bough's edges came back and that the surviving ones
  // were not doubled.
  EXPECT_EQ(graph.count("(:BasalEnd)-[]->(:BasalEnd)"), 64);
  EXPECT_EQ(graph.count("()-[:TENSION {load: 0.0, type: 'MONITORING', created_at: 1234}]->()"), 8);
  EXPECT_EQ(graph.count("()-[:RESONATES_WITH {type: 'BOUGH_RING', weight: 0.7, created_at: 1234}]->()"), 16);
  EXPECT_EQ(graph.count("()-[:FURTHERS {created_at: 1234}]->()"), 8);
}

TEST(Genesis, LeavesAWholeManifoldAsItIsWithoutAWrite) {
  const test::Graph graph;
  graph.leaf("garden", "Garden", "BOUGH_CARE");
  recalculate_holarchic_geometry_kuzu(graph.driver());  // which places the boughs off their seed weights
  // Merges the setup's writes before the log is measured, so that they are not mistaken for the
  // genesis's own.
  graph.driver().checkpoint();
  const Path log = graph.conn().path().string() + ".wal";
  const auto logged = [&] { return std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0; };
  const std::uintmax_t before = logged();
  // Seeding again would put the seed weight back over this one.
  const GraphValue placed = graph.property("BasalEnd", "BOUGH_CARE", "weight");

  initialize_manifold_schema_kuzu(graph.driver());

  EXPECT_EQ(logged(), before) << "nothing is written, not even an empty transaction";
  EXPECT_EQ(graph.property("BasalEnd", "BOUGH_CARE", "weight"), placed);
  EXPECT_THAT(test::printed(), HasSubstr("[*] GENESIS COMPLETE — manifold intact."));
}

TEST(Geometry, PlacesEachBoughByItsDistanceToTheRoots) {
  const test::Graph graph;
  graph.edge("BOUGH_VITALITY", "FURTHERS", "ROOT_PRESERVATION", {{"weight", 0.4}});
  graph.edge("BOUGH_POLITEIA", "FURTHERS", "ROOT_JUSTICE", {{"weight", -1.0}});
  graph.edge("BOUGH_CHARACTER", "FURTHERS", "ROOT_FREEDOM", {{"weight", 0.1}});
  graph.edge("BOUGH_CHARACTER", "FURTHERS", "BOUGH_VITALITY", {{"weight", 1.0}});
  // Care keeps its TENSION and RESONATES_WITH edges, yet ends up unreachable: only FURTHERS edges
  // lead to a root.
  graph.conn().execute("MATCH (:BasalEnd {id: 'BOUGH_CARE'})-[r:FURTHERS]->() DELETE r");

  EXPECT_EQ(recalculate_holarchic_geometry_kuzu(graph.driver()), 8);

  // An edge's length is 1 / weight, a bough's weight is 0.85 to the power of its shortest
  // distance, and its tier is that distance rounded, halves to even. Vitality: 1 / 0.4 = 2.5, so
  // tier 2 and 0.666. Character goes through Vitality, 1 + 2.5 = 3.5, so tier 4, as its direct
  // edge is 1 / 0.1 = 10 long. Politeia's weight of -1.0 counts as length 1. With no path, the
  // tier is 99 and the weight 0.
  const std::tuple<const char*, int, double> EXPECTED[] = {
      {"BOUGH_MASTERY", 1, 0.8259684},
      {"BOUGH_VITALITY", 2, 0.6661121},
      {"BOUGH_POLITEIA", 1, 0.85},
      {"BOUGH_CARE", 99, 0.0},
      {"BOUGH_CHARACTER", 4, std::pow(0.85, 3.5)},
      {"ROOT_AGENCY", 0, 1.0},
  };
  for (const auto& [id, tier, weight] : EXPECTED) {
    EXPECT_EQ(graph.property("BasalEnd", id, "tier"), tier) << id;
    EXPECT_NEAR(graph.property("BasalEnd", id, "weight").get<double>(), weight, 1e-6) << id;
  }

  // Distances start at the universal nodes, and a NULL flag does not make a node one.
  graph.conn().execute("MATCH (n:BasalEnd) SET n.is_universal = NULL");
  EXPECT_EQ(recalculate_holarchic_geometry_kuzu(graph.driver()), 0);
  EXPECT_THAT(test::printed(), HasSubstr("No universal nodes found"));
}

TEST(ManifoldMap, FillsGapsAndSurvivesAFailedEmbedding) {
  const test::Graph graph;
  graph.node("BasalEnd", "BOUGH_CARE", {{"name", ""}, {"weight", nullptr}});

  ManifoldMap map = get_manifold_map_kuzu(graph.driver(), [](const std::string& name) {
    if (name == "Root: Justice") throw std::runtime_error("no vector");
    return std::vector{static_cast<float>(name.size())};
  });

  EXPECT_EQ(map.size(), 16);
  EXPECT_EQ(map["BOUGH_CARE"].weight, 1.0);
  // The embedder returns the length of the name it is given. 10 is the length of the id
  // BOUGH_CARE, which stands in for the empty name; the seeded "Bough: Care" would give 11.
  EXPECT_EQ(map["BOUGH_CARE"].embedding, std::vector{10.0F});
  // A throwing embedder costs that node its embedding only: the node stays in the map, and the
  // others are still embedded.
  EXPECT_FALSE(map["ROOT_JUSTICE"].embedding);

  graph.break_column("BasalEnd", "name");
  // A failed query gives an empty map and a printed error instead of an exception, so a caller
  // can't tell it from an empty table by the result alone.
  EXPECT_TRUE(get_manifold_map_kuzu(graph.driver()).empty());
  EXPECT_THAT(test::printed(), HasSubstr("[MANIFOLD ERROR]: Could not load BasalEnd nodes: "));
}

TEST(NodeMetadata, AsksEachTableInTurn) {
  const test::Graph graph;
  graph.node("Project", "leaf", {{"weight", 0.7}});
  graph.node("Entity", "bank");
  graph.node("Threat", "storm");

  NodeMetadata found = get_node_metadata_kuzu(graph.conn(), {"bank", "leaf", "nobody", "storm", "BOUGH_CARE"});
  // Keys come in the order of the tables asked, not of the ids passed, and an id found in no table
  // is left out.
  EXPECT_THAT(found.keys(), testing::ElementsAre("BOUGH_CARE", "leaf", "storm", "bank"));
  EXPECT_THAT(found["BOUGH_CARE"], testing::FieldsAre(0.85, 1));
  EXPECT_THAT(found["leaf"], testing::FieldsAre(0.7, 3));
  // The bank was created without a weight and reads as 0.5.
  EXPECT_THAT(found["bank"], testing::FieldsAre(0.5, 3));

  // A Leaf that could not be read is no Leaf that is nowhere, to be weighed as a seed.
  graph.break_column("Project", "weight");
  EXPECT_THAT(
      [&] {
        get_node_metadata_kuzu(graph.conn(), {"leaf", "bank"});
      },
      testing::ThrowsMessage<GraphError>(HasSubstr("weight")));
}

}  // namespace
}  // namespace orrivane
