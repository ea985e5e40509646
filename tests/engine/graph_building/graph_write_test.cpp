/*
 * Pins how agreed candidates are written to the graph as branches and leaves, and how task and
 * blocker lists are stored on them afterwards. Each test that writes starts from its own graph and
 * compares the returned summary with what the graph really holds. A write that fails is counted or
 * printed while the rest of the batch goes on, so the printed output is checked too.
 */
#include "engine/graph_building/graph_write.h"

#include <gmock/gmock.h>

#include "engine/graph_building/duplicates.h"
#include "engine/graph_building/end_commit.h"
#include "engine/graph_building/operational_extraction.h"
#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

// These details turn a candidate into an update of the given node; without them it is written as a
// new branch.
Json update_of(const char* id) { return {{"action", "update"}, {"node_id", id}}; }

TEST(GraphWrite, WiresEachNewBranchToItsFirstBoughAndReportsOnlyRealEdges) {
  const test::Graph graph;
  // The first candidate names two boughs and gets an edge to the first alone. The second names an
  // end that does not exist: its node is still created, the missing edge is printed as a warning,
  // and neither basal_mappings nor errors goes up for it.
  const E2WriteSummary summary =
      run_e2_graph_write({{"Care for my Kids!", "Raising them", {"BOUGH_CARE", "BOUGH_MASTERY"}},
                          {.name = "Honest bookkeeping", .basal_connections = {"BOUGH_NONE"}}},
                         "T", graph.driver(), "ann");

  // The id joins a prefix, the "T" passed in and the name in lower case with underscores, so "Care
  // for my Kids!" ends in care_for_my_kids. A candidate without a description takes its name for
  // one.
  EXPECT_EQ(Json(summary), Json::parse(R"({"nodes_created": 2, "nodes_updated": 0, "basal_mappings": 1, "errors": 0,
      "skipped_duplicates": 0, "created_nodes": [
        {"id": "EXPLORE_BRANCH_T_care_for_my_kids", "name": "Care for my Kids!", "description": "Raising them",
         "bough": "BOUGH_CARE"},
        {"id": "EXPLORE_BRANCH_T_honest_bookkeeping", "name": "Honest bookkeeping",
         "description": "Honest bookkeeping", "bough": ""}]})"));
  EXPECT_EQ(graph.count("(:PersonalEnd {attributed_by: 'ann', attestation_status: 'confirmed'})"), 2);
  EXPECT_EQ(graph.count("(:PersonalEnd)-[:FURTHERS]->()"), 1);
  EXPECT_EQ(graph.count("(:PersonalEnd)-[:FURTHERS {weight: 0.5}]->(:BasalEnd {id: 'BOUGH_CARE'})"), 1);
  EXPECT_THAT(test::printed(), HasSubstr("[E2 BRANCH WARNING]: FURTHERS edge to BOUGH_NONE failed: no such basal end"));
}

TEST(GraphWrite, NeverLetsOneBranchTakeAnothersId) {
  const test::Graph graph;
  // None of these names leaves a character for the id, so all three start from the same one and
  // the later two get _2 and _3. Their descriptions differ enough not to be blocked as duplicates.
  const E2WriteSummary summary = run_e2_graph_write(
      {{"家族", "raising children"}, {"音楽", "violin practice"}, {"健康", "marathon running"}}, "T", graph.driver());
  EXPECT_THAT(lists::map(summary.created_nodes, &CreatedBranch::id),
              ElementsAre("EXPLORE_BRANCH_T_", "EXPLORE_BRANCH_T__2", "EXPLORE_BRANCH_T__3"));
  // The first branch still has its own name, which shows that the later writes did not overwrite
  // it.
  EXPECT_EQ(graph.property("PersonalEnd", "EXPLORE_BRANCH_T_", "name"), "家族");
}

TEST(GraphWrite, BlocksWhatRestatesALeafOrAnEarlierCandidate) {
  const test::Graph graph;
  // The leaf is COMPLETED and still blocks a candidate that repeats it.
  graph.leaf("L1", "Marathon", "BOUGH_VITALITY", 0.8, {{"desc_text", "Running daily"}, {"status", "COMPLETED"}});
  const E2Candidate violin{"Violin", "Practising scales"};

  // The second violin is compared with the first, which this same call has just written, so
  // duplicates within one batch are caught as well. Only one PersonalEnd results, because the
  // marathon leaf is a Project.
  const E2WriteSummary summary =
      run_e2_graph_write({{"Marathon", "Running daily"}, violin, violin}, "T", graph.driver());
  EXPECT_EQ(summary.skipped_duplicates, 2);
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 1);
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("'Marathon' blocked — cosine 1.000 ≥ 0.82 against existing node L1"),
                                     HasSubstr("against existing node EXPLORE_BRANCH_T_violin")));
}

TEST(GraphWrite, UpdatesOnlyABranchThatExists) {
  const test::Graph graph;
  graph.branch("B1", "Family", "BOUGH_CARE");
  graph.leaf("L1", "Marathon", "BOUGH_VITALITY");

  // B1 is a branch and is updated in place, and it still has a single FURTHERS edge afterwards. L1
  // is a leaf, so its update finds no branch and the candidate is written as a new one under a
  // fresh id.
  const E2WriteSummary summary = run_e2_graph_write({{"Kin", "Being there", {"BOUGH_MASTERY"}, update_of("B1")},
                                                     {"Violin", "Scales", {"BOUGH_MASTERY"}, update_of("L1")}},
                                                    "T", graph.driver());
  EXPECT_EQ(summary.nodes_updated, 1);
  EXPECT_EQ(graph.property("PersonalEnd", "B1", "desc_text"), "Being there");
  EXPECT_EQ(graph.count("(:PersonalEnd {id: 'B1'})-[:FURTHERS]->()"), 1);
  EXPECT_THAT(lists::map(summary.created_nodes, &CreatedBranch::id), ElementsAre("EXPLORE_BRANCH_T_violin"));
  EXPECT_EQ(graph.count("(:PersonalEnd {id: 'L1'})"), 0);
}

TEST(GraphWrite, CountsAndPrintsEveryFailedWrite) {
  const test::Graph graph;
  graph.branch("B1", "Family", "BOUGH_CARE");
  // Both the update and the creation write this column, so removing it makes each of them fail.
  graph.break_column("PersonalEnd", "desc_text");

  const E2WriteSummary summary =
      run_e2_graph_write({{"Kin", "x", {}, update_of("B1")}, {"Violin"}}, "T", graph.driver());
  // Comparing with a summary that sets errors alone also proves that no failed branch is reported
  // as created or updated.
  EXPECT_EQ(Json(summary), Json(E2WriteSummary{.errors = 2}));
  // Only B1 is left, so the failed creation leaves no half-written node behind.
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 1);
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[E2 BRANCH UPDATE ERROR]: Failed to update 'Kin': "),
                                     HasSubstr("[E2 BRANCH ERROR]: Kuzu write failed for 'Violin': ")));
}

TEST(Duplicates, TheEarliestOfEquallyCloseEntriesCountsFromTheThresholdOn) {
  const std::vector<DedupEntry> entries{{"far", "tax returns"}, {"first", "daily violin"}, {"second", "daily violin"}};
  // A threshold of 0.999 is just out of reach for "violin" against "daily violin". The best
  // similarity is returned all the same, and the next call uses it as its threshold.
  const DuplicateCheck near_miss = _e2_is_duplicate("violin", entries, 0.999);
  EXPECT_FALSE(near_miss.duplicate_of);
  EXPECT_GT(near_miss.similarity, 0.0);
  // A similarity equal to the threshold counts as a duplicate. "first" and "second" have the same
  // text and tie, so the earlier wins, while "far" stands before both but is less alike.
  EXPECT_EQ(_e2_is_duplicate("violin", entries, near_miss.similarity).duplicate_of, "first");
}

TEST(LeafCommit, WritesEveryEdgeItCanAndKeepsAnExistingLeafsState) {
  const test::Graph graph;
  EndToCommit leaf{"L1", "Shop", "Run it", {"BOUGH_CARE", "NONE", "ROOT_AGENCY"}, "ann"};
  // NONE is no basal end, so two of the three edges are written. The HINDERS edge is made too but
  // is not part of the returned count.
  EXPECT_EQ(_e2_commit_project_node(graph.driver(), leaf, {"BOUGH_VITALITY"}), 2);
  EXPECT_EQ(graph.count("(:Project {contributor: 'ann', status: 'ACTIVE'})-[:FURTHERS]->()"), 2);
  EXPECT_EQ(graph.count("(:Project)-[:HINDERS {weight: 0.5}]->(:BasalEnd {id: 'BOUGH_VITALITY'})"), 1);

  // The first commit set the status to ACTIVE. Committing again must change the name yet leave
  // COMPLETED alone, or saving a finished leaf would reopen it.
  graph.node("Project", "L1", {{"status", "COMPLETED"}});
  leaf.name = "Store";
  _e2_commit_project_node(graph.driver(), leaf);
  EXPECT_EQ(graph.count("(:Project {name: 'Store', status: 'COMPLETED'})"), 1);
}

TEST(OperationalExtraction, StoresTheListsOnTheNodesAndCountsOnlyThose) {
  const test::Graph graph;
  graph.branch("B1", "House", "BOUGH_CARE");
  graph.branch("OTHER", "Other", "BOUGH_CARE");
  graph.leaf("L1", "Roof", "B1");
  const Transcript narrative{{Speaker::USER, "The roof leaks"}};
  // GONE is listed but not in the graph, while OTHER is in the graph but not listed; neither may
  // be counted.
  const std::vector<CreatedBranch> created{{"B1", "House"}, {"L1", "Roof"}, {"GONE", "Gone"}};
  test::ScriptedProvider provider;
  // The list sits in an object under an arbitrary key, beside a string and an empty list. For B1
  // the blank and null tasks go and 3 becomes "3", which leaves two, while blockers given as a
  // bare string count as none. The second entry for L1 is empty and must not wipe the blocker from
  // the first.
  provider.otherwise(R"({"note": "x", "z": [
      {"project_id": "B1", "tasks": [" paint ", "", null, 3], "blockers": "permit"}, "stray",
      {"project_id": "L1", "blockers": ["permit"]}, {"project_id": "L1", "tasks": []},
      {"project_id": "GONE", "tasks": ["a"]}, {"project_id": "OTHER", "tasks": ["a"]}], "a": []})");

  const OperationalSummary summary = run_e2_operational_extraction(narrative, created, graph.driver());
  EXPECT_EQ(summary.projects_updated, 2);
  EXPECT_THAT(summary.detail_lines, ElementsAre(testing::FieldsAre("House", 2, 0), testing::FieldsAre("Roof", 0, 1)));
  // The lists are stored as text behind a JSON: prefix, and blanks around a task are kept. The
  // branch holds them on its PersonalEnd and the leaf on its Project.
  EXPECT_EQ(graph.property("PersonalEnd", "B1", "tasks_json"), R"(JSON:[" paint ", "3"])");
  EXPECT_EQ(graph.property("PersonalEnd", "B1", "blockers_json"), "JSON:[]");
  EXPECT_EQ(graph.property("Project", "L1", "blockers_json"), R"(JSON:["permit"])");

  // Only the Project table loses the column, so L1 fails and is printed while B1 is still written.
  graph.break_column("Project", "tasks_json");
  EXPECT_EQ(run_e2_operational_extraction(narrative, created, graph.driver()).projects_updated, 1);
  EXPECT_THAT(test::printed(), HasSubstr("[E2 OPERATIONAL ERROR]: Kuzu write failed for L1: "));
}

}  // namespace
}  // namespace orrivane
