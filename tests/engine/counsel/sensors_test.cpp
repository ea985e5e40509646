/*
 * Tests two readings of the leaves that contributors have stored in the graph: how well a maxim
 * fits its proposer's own leaves, and whose leaves it would strain. Both run against a real test
 * graph that grows during the test. Each test ends by breaking desc_text, after which the sensor
 * must print a message and return its neutral answer, UNKNOWN or an empty text, and not throw.
 */
#include <gmock/gmock.h>

#include "engine/counsel/contributor_coherence.h"
#include "engine/counsel/stakeholders.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

TEST(ContributorCoherence, ComparesAMaximWithTheProposersOwnLeaves) {
  const test::Graph graph;
  const auto coherence = [&](std::string_view maxim, std::string_view contributor) {
    return compute_contributor_coherence(maxim, contributor, graph.driver());
  };
  const Params anns{{"contributor", "Ann"}, {"desc_text", "practise the violin daily"}};
  graph.leaf("A1", "Violin", "ROOT_JUSTICE", 0.8, anns);
  graph.leaf("A2", "Violin", "ROOT_JUSTICE", 0.8, anns);
  // A1 now serves five ends, one more than the four anchors that are returned. Root Justice leads
  // because both leaves serve it; of the four that one leaf serves, Vitality is dropped.
  for (const auto* end : {"BOUGH_CARE", "BOUGH_MASTERY", "BOUGH_POLITEIA", "BOUGH_VITALITY"}) {
    graph.edge("A1", "FURTHERS", end);
  }
  // Without any text there is nothing to compare, so the label stays UNKNOWN, but the anchors come
  // from the edges and are still found.
  graph.leaf("B1", "Wordless", "BOUGH_CARE", 0.8, {{"contributor", "Bo"}, {"desc_text", ""}});

  EXPECT_EQ(json::spaced(coherence("practise the violin daily", "Ann")),
            R"({"coherence_label": "HIGH", "dominant_anchors": ["Root Justice", "Care", "Mastery", "Politeia"], )"
            R"("node_count": 2, "contributor_id": "Ann"})");
  EXPECT_EQ(coherence("cut overnight wages", "Ann").coherence_label, CoherenceLabel::LOW);
  EXPECT_EQ(coherence("anything", "Bo").coherence_label, CoherenceLabel::UNKNOWN);
  EXPECT_THAT(coherence("anything", "Bo").dominant_anchors, ElementsAre("Care"));

  graph.break_column("Project", "desc_text");
  EXPECT_EQ(coherence("practise the violin daily", "Ann").coherence_label, CoherenceLabel::UNKNOWN);
  EXPECT_THAT(test::printed(), HasSubstr("[COHERENCE CHECK ERROR]: "));
}

TEST(StakeholderContext, ListsTheMostStrainedLeavesFirst) {
  const test::Graph graph;
  const ManifoldMap ends = get_manifold_map_kuzu(graph.driver());
  const auto context = [&](std::string_view maxim, std::optional<std::size_t> top_k) {
    return get_conflicting_stakeholder_context(maxim, ends, graph.driver(), top_k);
  };
  graph.leaf("MILD", "Visits", "BOUGH_CARE", 0.3, {{"contributor", "Ann_Lee"}, {"desc_text", ""}});
  // 131 letters are cut to 127 and three dots, 130 in all. The letter takes two bytes in UTF-8, so
  // a cut that counted bytes would fail here.
  graph.leaf("WORST", "Long", "BOUGH_CARE", 0.9, {{"contributor", "Bo"}, {"desc_text", text::repeat("é", 131)}});
  graph.leaf("AT_THE_LIMIT", "Faint", "BOUGH_CARE", 0.02, {{"contributor", "Bo"}});
  graph.leaf("OFFSET", "Both", "BOUGH_CARE", 0.5, {{"contributor", "Bo"}});
  // The maxim below scores -1 on Care and 1 on Mastery, so this leaf's two weights of 0.5 cancel
  // out and it must not be listed.
  graph.edge("OFFSET", "FURTHERS", "BOUGH_MASTERY", {{"weight", 0.5}});
  // Leaves that nobody contributed, whether the tag is missing or empty, are nobody's stake.
  graph.node("Project", "NOBODYS", {{"name", "Unowned"}});
  graph.edge("NOBODYS", "FURTHERS", "BOUGH_CARE", {{"weight", 1.0}});
  graph.leaf("UNTAGGED", "Mine", "BOUGH_CARE", 1.0, {{"contributor", ""}});

  const std::string maxim = "BOUGH_CARE: -1 BOUGH_MASTERY: 1";
  EXPECT_THAT(text::lines(context(maxim, std::nullopt)),
              ElementsAre(StartsWith("The following maxims"), "  • \"" + text::repeat("é", 127) + "...\" [Bo]",
                          "  • \"Visits\" [Ann Lee]"));
  // One line for the heading and one for the single leaf allowed.
  EXPECT_EQ(text::lines(context(maxim, 1)).size(), 2);
  EXPECT_EQ(context("BOUGH_CARE: 1", 5), "");

  graph.break_column("Project", "desc_text");
  EXPECT_EQ(context(maxim, 5), "");
  EXPECT_THAT(test::printed(), HasSubstr("[KINGDOM CONTEXT]: Graph query failed (non-fatal): "));
}

}  // namespace
}  // namespace orrivane
