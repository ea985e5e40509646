/*
 * Checks the graph measures and the claiming of pulses against one small graph that the fixture
 * builds anew for each test. Its branches, leaves and weights give the expected counts and
 * loadings, and the tests that need pulses add them first. A claim marks a stored pulse as owned,
 * which the next health score reads back, so the order of claims and scores matters.
 */
#include "graph_store/health.h"

#include <gmock/gmock.h>

#include "graph_store/walkers.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class FilledGraph : public testing::Test {
 protected:
  FilledGraph() {
    graph.branch("family", "Family", "BOUGH_CARE", 0.5);
    graph.branch("friends", "", "BOUGH_CARE");
    graph.branch("craft", "Craft", "BOUGH_MASTERY", 0.0);
    // A null status still counts as an open leaf: this one and `visits` make the 2 leaves of
    // BOUGH_CARE.
    graph.leaf("dinners", "Dinners", "family", 0.6, {{"status", nullptr}});
    graph.edge("dinners", "FURTHERS", "BOUGH_CARE", {{"weight", 0.1}});
    graph.leaf("visits", "Visits", "family", 0.4);
    graph.leaf("course", "Course", "craft", 0.0, {{"status", "COMPLETED"}});
  }

  // Every pulse carries the text "mine", so a claim has to choose among them by `at`. Writing an
  // id again changes that pulse.
  void pulse(std::string_view id, const Json& score, const Json& verdict, int at) const {
    graph.node("MetabolicPulse", id,
               {{"ie_score", score}, {"verdict", verdict}, {"maxim_text", "mine"}, {"timestamp_ms", at}});
  }

  test::Graph graph;
};

TEST_F(FilledGraph, OnlyTheStrictBarLooksAtStatus) {
  // A bough asked for twice is listed twice but has one count, and the unknown "x" counts 0.
  const LeafyBoughs leafy = get_leafy_boughs(graph.driver(), {"BOUGH_MASTERY", "BOUGH_CARE", "x", "BOUGH_CARE"});
  EXPECT_THAT(leafy.leafy_ids, ElementsAre("BOUGH_CARE", "BOUGH_CARE"));
  EXPECT_THAT(leafy.empty_ids, ElementsAre("BOUGH_MASTERY", "x"));
  EXPECT_EQ(json::spaced(leafy.leaf_counts), R"({"BOUGH_MASTERY": 0, "BOUGH_CARE": 2, "x": 0})");

  BranchPresence presence = get_branch_presence(graph.driver());
  EXPECT_THAT(presence.branched_ids, ElementsAre("BOUGH_CARE", "BOUGH_MASTERY"));
  EXPECT_EQ(presence.branch_counts["BOUGH_CARE"], 2);

  // `craft` is absent although its one leaf is completed, and the empty name of `friends` reads as
  // its id.
  EXPECT_EQ(json::spaced(get_branches_without_leaves(graph.driver())),
            R"([{"id": "friends", "name": "friends", "description": "", "bough": "BOUGH_CARE"}])");

  auto [loading] = get_pillar_loading(graph.driver());
  EXPECT_EQ(loading.size(), 8);
  EXPECT_EQ(loading["BOUGH_CARE"], 0.3);  // The direct 0.1 in place of its path, and 0.4 × 0.5.
  // Both weights on this path are 0.0, yet the result is 0.5 × 0.5: a zero weight counts as 0.5,
  // and the completed leaf still loads.
  EXPECT_EQ(loading["BOUGH_MASTERY"], 0.25);
}

TEST_F(FilledGraph, AWiringReadInTwoPartsMeasuresAsOneReadWhole) {
  const Wiring leaves = Wiring::read(graph.driver(), {.leaves = true, .leaf_ends = true});
  const Wiring joined =
      Wiring::read(graph.driver(), {.boughs = true, .leaf_branches = true, .branch_ends = true}).with(leaves);
  const Wiring whole = Wiring::read(graph.driver());
  EXPECT_EQ(json::spaced(get_leafy_boughs(joined).leaf_counts), json::spaced(get_leafy_boughs(whole).leaf_counts));
  EXPECT_EQ(joined.leaves().size(), 3);
  EXPECT_THAT([&] { joined.hinders(); }, testing::ThrowsMessage<GraphError>(HasSubstr("not read")))
      << "a part that neither read holds is still missing";
  EXPECT_THAT([&] { leaves.boughs(); }, testing::ThrowsMessage<GraphError>(HasSubstr("not read")))
      << "the part joined to a copy is not added to the wiring that it came from";
}

TEST_F(FilledGraph, HealthCountsOnlyTheNewestClaimedPulseAsOwned) {
  pulse("old", 0.9, "HARD_VETO", 1);
  pulse("new", 0.07, "MAINTENANCE", 3);
  pulse("unjudged", 0.5, nullptr, 2);
  EXPECT_EQ(compute_graph_health_score(graph.driver()).owned_coherence.verdict, Coherence::INSUFFICIENT_DATA);

  // The text must match in case too.
  EXPECT_FALSE(claim_pulse_ownership(graph.driver(), "Mine"));
  EXPECT_TRUE(claim_pulse_ownership(graph.driver(), "mine"));

  const Json health = compute_graph_health_score(graph.driver());
  EXPECT_EQ(health["bough_coverage"]["covered"], 2);
  EXPECT_EQ(health["leaf_density"]["leafy_ids"], Json::array({"BOUGH_CARE"}));
  EXPECT_EQ(health["leaf_density"]["total_leaves"], 3);
  // 1 - 0.07 from "new", the latest; claiming "old" would give 0.1.
  EXPECT_EQ(json::spaced(health["owned_coherence"]),
            R"({"coherence_score": 0.93, "n_owned": 1, "verdict": "COHERENT"})");
  // Just "old" is averaged: the MAINTENANCE pulse and the one without a verdict stay out.
  EXPECT_EQ(json::spaced(health["all_incoherence"]), R"({"avg_ie": 0.9, "n_all": 1})");

  // 0.3 is the last score that is still STRAINED. The rewritten pulse keeps its claim.
  for (const auto& [score, verdict] : {std::pair{0.3, Coherence::STRAINED}, {0.31, Coherence::FRAGMENTED}}) {
    pulse("new", score, "SOFT_FAIL", 3);
    EXPECT_EQ(compute_graph_health_score(graph.driver()).owned_coherence.verdict, verdict);
  }
}

TEST_F(FilledGraph, AComponentThatCanNotBeReadFailsTheScoreInTheStoresWords) {
  pulse("only", 0.2, "APPROVED", 1);
  for (const auto& [table, column] : {std::pair{"MetabolicPulse", "owned"}, {"Project", "status"}}) {
    graph.break_column(table, column);
    EXPECT_THAT([&] { compute_graph_health_score(graph.driver()); },
                testing::ThrowsMessage<GraphError>(HasSubstr(column)))
        << "no score stands for a graph that was not read";
  }
  // The `owned` column is still broken from the loop, so a text that does match fails here with
  // false and a printed error, not an exception.
  EXPECT_FALSE(claim_pulse_ownership(graph.driver(), "mine"));
  EXPECT_THAT(test::printed(), HasSubstr("[CLAIM OWNERSHIP ERROR]: "));
}

}  // namespace
}  // namespace orrivane
