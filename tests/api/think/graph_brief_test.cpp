/*
 * Builds small graphs in a test store and checks the texts that sum them up. One path reads the
 * graph into a brief and then renders it, the other goes from the driver straight to the chat
 * text. Both grade the graph by how many of the eight Boughs its Branches reach: none is empty,
 * three is sparse and four is populated.
 */
#include "api/think/graph_brief.h"

#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(GraphBrief, AGraphWithoutBranchesIsEmptyWhateverElseItHolds) {
  const test::Graph graph;
  // This Leaf hangs directly on a Bough, yet the density stays 0 of 8, because Branches populate a
  // Bough and Leaves do not.
  graph.leaf("L_WALK", "Walking", "BOUGH_VITALITY");
  graph.node("MetabolicPulse", "P1");

  const ThinkGraphBrief brief = _think_graph_brief(graph.driver());
  EXPECT_EQ(brief.state, "empty");
  EXPECT_EQ(brief.vacuum_boughs.size(), 8);
  EXPECT_EQ(_think_brief_to_str(brief), "No personal graph yet — the person has not declared any commitments.");
  EXPECT_EQ(_chat_graph_brief(graph.driver()),
            "Active projects: Walking\nRatified maxims: 1\nGRAPH DENSITY: empty (0 of 8 Boughs populated)");
  // A null driver gives zero counts, so callers without a graph still get a usable result.
  EXPECT_EQ(_load_graph_coverage(nullptr).maxim_count, 0);
}

TEST(GraphBrief, ListsBranchesByBoughAndLeavesByNameWithTheEmptyDomains) {
  const test::Graph graph;
  graph.branch("B_FAM", "Family", "BOUGH_CARE");
  // A second link puts the same Branch under two Boughs, so it is listed once for each of them.
  graph.edge("B_FAM", "FURTHERS", "BOUGH_VITALITY");
  graph.node("PersonalEnd", "B_FAM", {{"desc_text", "  Time with my parents "}});
  graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
  // A description of blanks counts as none, so the line for Running ends without a colon.
  graph.node("PersonalEnd", "B_RUN", {{"desc_text", "   "}});
  // It is left out of both lists for want of a name but still populates Mastery, which is
  // therefore missing from the empty domains.
  graph.branch("B_NAMELESS", "", "BOUGH_MASTERY");
  graph.leaf("L_VISIT", "Visits", "B_FAM", 0.8, {{"desc_text", "Sundays"}});
  graph.leaf("L_OLD", "Old race", "B_RUN", 0.8, {{"status", "COMPLETED"}});
  for (const char* id : {"P1", "P2", "P3"}) graph.node("MetabolicPulse", id);

  const ThinkGraphBrief brief = _think_graph_brief(graph.driver());
  EXPECT_EQ(brief.state, "sparse");  // Three Boughs, the nameless Branch's among them.
  EXPECT_EQ(_think_brief_to_str(brief),
            "Declared commitments (Branches):\n"
            "  Family → Care: Time with my parents\n"
            "  Family → Vitality: Time with my parents\n"
            "  Running → Vitality\n"
            "Active projects:\n"
            "  Visits: Sundays\n"
            "Domains with no branches yet: Politeia, Character, Dialectic, Aesthetics, Understanding\n"
            "Maxims tested: 3");
  EXPECT_EQ(_chat_graph_brief(graph.driver()),
            "Personal branches (use id for add_leaf actions):\n"
            "  Family [id: B_FAM] → Care\n"
            "  Family [id: B_FAM] → Vitality\n"
            "  Running [id: B_RUN] → Vitality\n"
            "Active projects: Visits\n"
            "Ratified maxims: 3\n"
            "GRAPH DENSITY: sparse (3 of 8 Boughs populated)");

  graph.branch("B_CHOIR", "Choir", "BOUGH_AESTHETICS");
  EXPECT_EQ(_think_graph_brief(graph.driver()).state, "populated");

  graph.break_column("Project", "desc_text");  // A failed read leaves only its own part out.
  const std::string text = _think_brief_to_str(_think_graph_brief(graph.driver()));
  EXPECT_THAT(
      text, AllOf(Not(HasSubstr("Active projects:")), HasSubstr("Choir → Aesthetics"), HasSubstr("Maxims tested: 3")));
  // An id outside the eight Boughs still gets a label: the prefix goes, the words are capitalised
  // and the underscore stays.
  EXPECT_EQ(think_bough_label("BOUGH_DEEP_TIME"), "Deep_Time");
}

}  // namespace
}  // namespace orrivane
