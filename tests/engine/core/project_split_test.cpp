#include "engine/core/project_split.h"

#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// Of three groups a third and one more lie on the fault line: the bridge, and one of the teams.
void expect_bridge_between(const ProjectSplit& split, const char* bridge) {
  EXPECT_THAT(split.side_a, testing::AnyOf(ElementsAre("amy"), IsEmpty()));
  EXPECT_THAT(split.side_b, testing::AnyOf(ElementsAre("zed"), IsEmpty()));
  EXPECT_EQ(split.side_a.size() + split.side_b.size(), 1);
  EXPECT_THAT(split.fault_line, testing::Contains(bridge));
  EXPECT_EQ(split.fault_line.size(), 2);
}

class ProjectSplitTest : public testing::Test {
 protected:
  /// A Leaf that furthers these basal ends with these weights; null leaves the edge unweighted.
  void leaf(std::string_view id, std::string_view contributor, std::vector<std::pair<const char*, Json>> ends) const {
    graph.node("Project", id, {{"contributor", contributor}});
    for (const auto& [end, weight] : ends) {
      graph.edge(id, "FURTHERS", end, weight.is_null() ? Params{} : Params{{"weight", weight}});
    }
  }
  std::optional<ProjectSplit> split() const { return _calculate_fiedler(graph.driver()); }

  test::Graph graph;
};

/// Two teams of Leaves, each around its own end, held together by one Leaf that leans to the first.
TEST_F(ProjectSplitTest, TwoTeamsFallOnTwoSidesWithTheBridgeOnTheFaultLine) {
  for (const char* id : {"a1", "a2", "a3"}) leaf(id, "amy", {{"ROOT_AGENCY", 1.0}});
  for (const char* id : {"z1", "z2", "z3"}) leaf(id, "zed", {{"ROOT_REASON", 1.0}});
  leaf("bridge", "", {{"ROOT_AGENCY", 0.3}, {"ROOT_REASON", 0.1}});

  const std::optional<ProjectSplit> found = split();
  ASSERT_TRUE(found);
  EXPECT_GT(found->lambda2, 0.0);
  // The first Leaf in id order takes side a.
  EXPECT_THAT(found->proj_side_a, ElementsAre("a1", "a2", "a3", "bridge"));
  EXPECT_THAT(found->proj_side_b, ElementsAre("z1", "z2", "z3"));
  expect_bridge_between(*found, "bridge");
}

TEST_F(ProjectSplitTest, TooFewWiredLeavesOrNoBondGiveNothing) {
  for (const char* id : {"a", "b", "c"}) leaf(id, "", {{"ROOT_AGENCY", nullptr}});
  graph.node("Project", "unwired");
  EXPECT_FALSE(split());

  // Four that share nothing: the graph has fallen apart.
  leaf("d", "", {{"ROOT_REASON", nullptr}});
  graph.conn().execute("MATCH (p:Project)-[r:FURTHERS]->() DELETE r");
  for (const auto& [id, end] :
       {std::pair{"a", "ROOT_AGENCY"}, {"b", "ROOT_REASON"}, {"c", "ROOT_FREEDOM"}, {"d", "ROOT_CONNECTION"}}) {
    graph.edge(id, "FURTHERS", end);
  }
  EXPECT_FALSE(split());

  // A graph whose Leaves could not be read is not one that falls apart: the store's failure is told.
  graph.break_column("Project", "contributor");
  EXPECT_THROW(split(), GraphError);
}

/// Conflict must not depend on which Leaf has the smaller id: either direction counts, and both count once.
TEST_F(ProjectSplitTest, AHindranceCountsWhicheverWayItPoints) {
  for (const char* id : {"a", "b", "c", "d"}) leaf(id, "", {{"ROOT_AGENCY", 0.5}});
  const std::optional<ProjectSplit> bonded = split();
  ASSERT_TRUE(bonded);

  graph.edge("d", "HINDERS", "a", {{"weight", 0.0}});  // Unweighted: 0.1.
  const std::optional<ProjectSplit> backwards = split();
  ASSERT_TRUE(backwards);
  EXPECT_NE(backwards->lambda2, bonded->lambda2);

  graph.edge("a", "HINDERS", "d", {{"weight", 0.1}});
  EXPECT_EQ(split()->lambda2, backwards->lambda2);
  graph.edge("a", "HINDERS", "a", {{"weight", 0.9}});
  EXPECT_EQ(split()->lambda2, backwards->lambda2);
}

/// A graph past the size that is decomposed whole is solved iteratively, and must agree in its answer.
TEST_F(ProjectSplitTest, ALargeGraphSplitsAsASmallOneDoes) {
  graph.conn().transaction([&] {
    for (int index = 0; index < 150; ++index) {
      leaf(fmt::format("a{:03}", index), "amy", {{"ROOT_AGENCY", 0.8}, {"ROOT_BEAUTY", 0.3}});
      leaf(fmt::format("z{:03}", index), "zed", {{"ROOT_REASON", 0.8}});
    }
    leaf("bridge", "bo", {{"ROOT_AGENCY", 0.1}, {"ROOT_REASON", 0.1}});
    graph.edge("a000", "HINDERS", "z000", {{"weight", 0.4}});
  });
  const std::optional<ProjectSplit> found = split();
  ASSERT_TRUE(found);
  EXPECT_GT(found->lambda2, 0.0);
  const auto of_team = [](const std::vector<std::string>& ids, char team) {
    return std::ranges::count_if(ids, [&](const std::string& id) { return id.front() == team; });
  };
  EXPECT_EQ(of_team(found->proj_side_a, 'a'), 150);
  EXPECT_EQ(of_team(found->proj_side_b, 'z'), 150);
  expect_bridge_between(*found, "bo");
}

TEST_F(ProjectSplitTest, OneContributorIsTheWholeFaultLine) {
  leaf("a", "team", {{"ROOT_AGENCY", nullptr}});
  leaf("b", "team", {{"ROOT_AGENCY", nullptr}, {"ROOT_REASON", nullptr}});
  leaf("c", "team", {{"ROOT_REASON", nullptr}});
  leaf("d", "team", {{"ROOT_REASON", nullptr}});
  const std::optional<ProjectSplit> found = split();
  ASSERT_TRUE(found);
  EXPECT_THAT(found->fault_line, ElementsAre("team"));
  EXPECT_THAT(found->side_a, IsEmpty());
  EXPECT_THAT(found->side_b, IsEmpty());
}

}  // namespace
}  // namespace orrivane
