/*
 * Builds small graphs of projects and checks how the boughs they join are split in two, down to
 * the sentence the brief prints. Each project that furthers two boughs adds one link between them,
 * and a split costs its cut weight over the total degree of each side, summed. Both tests change
 * one graph step by step, so their checks depend on the order of the calls.
 */
#include "engine/briefs/cohesion.h"

#include <gmock/gmock.h>

#include "engine/briefs/situation_brief.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Cohesion : public testing::Test {
 protected:
  void project(std::string_view id, std::initializer_list<std::string_view> targets) const {
    graph.node("Project", id, {{"status", "COMPLETED"}});
    for (const std::string_view target : targets) graph.edge(id, "FURTHERS", target);
  }

  const test::Graph graph;
};

TEST_F(Cohesion, FindsTheWeakestDivisionAndWhatSpansIt) {
  graph.branch("HEALTH", "Health", "BOUGH_VITALITY");
  graph.edge("HEALTH", "FURTHERS", "ROOT_JUSTICE");
  project("L1", {"HEALTH", "BOUGH_CARE"});
  project("L2", {"BOUGH_VITALITY", "BOUGH_CARE"});
  project("L5", {"BOUGH_AESTHETICS", "ROOT_BEAUTY"});
  project("L6", {"BOUGH_POLITEIA"});
  // Only Care and Vitality are linked so far: L5 and L6 reach one bough each, as a root is no
  // bough. One linked pair gives no result.
  EXPECT_FALSE(compute_bough_cohesion(graph.driver()));
  project("L3", {"BOUGH_MASTERY", "BOUGH_UNDERSTANDING"});
  EXPECT_EQ(compute_bough_cohesion(graph.driver()).value().ncut, 0.0);
  project("L4", {"BOUGH_CARE", "BOUGH_MASTERY"});

  // Care and Vitality are linked twice, since L1 counts through HEALTH; the other links have
  // weight 1. Cutting L4 costs 1/5 + 1/3 = 0.5333. A drop is that cost less the cost without the
  // project: without L3 it is 1/5 + 1/1 = 1.2, hence -0.6667.
  EXPECT_EQ(Json(compute_bough_cohesion(graph.driver())), Json::parse(R"({
      "ncut": 0.5333, "side_a": ["BOUGH_CARE", "BOUGH_VITALITY"], "side_b": ["BOUGH_MASTERY", "BOUGH_UNDERSTANDING"],
      "isolated": ["BOUGH_POLITEIA", "BOUGH_AESTHETICS"],
      "bridges": [{"project": "L4", "pairs": [["BOUGH_CARE", "BOUGH_MASTERY"]]}],
      "load_bearing": [{"project": "L4", "boughs": 2, "drop": 0.5333}, {"project": "L1", "boughs": 2, "drop": -0.1333},
                       {"project": "L2", "boughs": 2, "drop": -0.1333}, {"project": "L3", "boughs": 2, "drop": -0.6667}]})"));
  EXPECT_THAT(
      generate_graph_situation_brief(&graph.driver()).value(),
      HasSubstr(":\nThey have declared activity under Politeia, Aesthetics, but no single project of theirs "
                "connects it to any other domain. Their domains divide most naturally into [Care, Vitality] and "
                "[Mastery, Understanding]. 1 project span that divide — chiefly: L4. This is"));
}

TEST_F(Cohesion, OfEqualDivisionsTheFirstWins) {
  project("A", {"BOUGH_VITALITY", "BOUGH_CARE"});
  project("B", {"BOUGH_CARE", "BOUGH_MASTERY"});
  project("C", {"BOUGH_MASTERY", "BOUGH_UNDERSTANDING"});
  project("D", {"BOUGH_UNDERSTANDING", "BOUGH_VITALITY"});
  // On this ring two splits cost 2/4 + 2/4 = 1.0; the other one, {Care, Mastery}, loses the tie.
  const BoughCohesion ring = compute_bough_cohesion(graph.driver()).value();
  EXPECT_EQ(ring.ncut, 1.0);
  EXPECT_THAT(ring.side_a, ElementsAre("BOUGH_CARE", "BOUGH_VITALITY"));
  EXPECT_THAT(Json(ring.bridges).dump(), HasSubstr(R"("D","pairs":[["BOUGH_UNDERSTANDING","BOUGH_VITALITY"]])"));

  graph.break_column("Project", "name");
  EXPECT_FALSE(compute_bough_cohesion(graph.driver()));
  EXPECT_THAT(test::printed(), HasSubstr("[COHESION QUERY ERROR]: "));
}

}  // namespace
}  // namespace orrivane
