/*
 * Checks the two ways a new end is joined to the graph. create_project_with_charitable_weld talks
 * with the person: it suggests ends by likeness to the description, then asks for a name, a choice
 * of ends and their weights. commit_to_holarchy asks nothing and works out the tier and weight
 * from the anchors it is given. Both find an existing Leaf again instead of doubling it, and both
 * must leave no node behind when they fail.
 */
#include <gmock/gmock.h>

#include "embedding/embedding.h"
#include "engine/audit/charitable_weld.h"
#include "engine/audit/holarchic_commit.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::Field;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;

class CharitableWeld : public testing::Test {
 protected:
  // Each end is embedded from its own id, so the description "bough care" lies close to
  // BOUGH_CARE. The order of insertion matters as well, since the numbers in the manual list
  // follow it within the roots and within the boughs.
  CharitableWeld() {
    for (const char* id : {"BOUGH_CARE", "ROOT_JUSTICE", "BOUGH_MASTERY", "ROOT_BEAUTY"}) {
      ends[id] = {.id = id, .embedding = embedding_model().encode(id)};
    }
  }

  // Types the answers in the order of the questions: name, choice of ends, then weights. Where
  // they run out, the weld meets the end of input.
  WeldResult weld(const std::vector<std::string>& answers, const std::string& description = "bough care") const {
    test::sandbox().console.type(answers);
    return create_project_with_charitable_weld(graph.driver(), {"Duplex", "Home", description}, ends);
  }

  test::Graph graph;
  ManifoldMap ends;
};

TEST_F(CharitableWeld, WritesTheSuggestedEndsUnderTheEditedName) {
  // "anything" is no valid choice, so the question is put again and "a" answers it. "Y" then opens
  // the weights, one for each of the three suggested ends.
  const WeldResult result = weld({" Duplex Repairs ", "anything", "a", "Y", "1", "", "-1.5"});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.project_id, "PROJ_DUPLEX_REPAIRS");
  EXPECT_EQ(graph.count("(:Project {name: 'Duplex Repairs', tier: 3, category: 'Home'})-[:FURTHERS]->()"), 3);
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS {weight: 1.0}]->(:BasalEnd {id: 'BOUGH_CARE'})"), 1);
  EXPECT_EQ(kuzu_safe_json_loads(graph.property("Project", "PROJ_DUPLEX_REPAIRS", "embedding")).size(), EMBEDDING_SIZE);
  // The suggestions are printed before the name is edited, so they still speak of 'Duplex'.
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("Connecting 'Duplex' to"), HasSubstr("  1. [PILLAR] Care (confidence: "),
                                     HasSubstr("✔ Connected to Care (weight: 1.0)"), HasSubstr("(weight: -1.5)")));
}

TEST_F(CharitableWeld, NumbersRootsBeforeBoughsAndMergesIntoALeafOfTheSameName) {
  // The list runs Root Justice 1, Root Beauty 2, Care 3, Mastery 4. "3, 9,1" therefore picks Care
  // and Root Justice in the order typed, and 9 is reported and skipped. The empty second weight
  // becomes 0.5.
  EXPECT_THAT(weld({"", "m", "3, 9,1", "0.7", ""}).connected_ends,
              ElementsAre(FieldsAre("BOUGH_CARE", 0.7), FieldsAre("ROOT_JUSTICE", 0.5)));
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("  2. Root Beauty\n\nTRUNK (Tier 1):\n  3. Care\n"),
                                     HasSubstr("[!] Invalid selection: 9")));

  // DUPLEX differs only in case, so the Leaf is reused: it keeps its first description, the weight
  // to Care drops from 0.7 to 0.2, and the edge to Root Justice stays, which leaves two edges.
  EXPECT_TRUE(weld({"DUPLEX", "m", "3", "0.2"}, "other words").success);
  EXPECT_EQ(graph.count("(:Project {desc_text: 'bough care'})-[:FURTHERS {weight: 0.2}]->()"), 1);
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->()"), 2);
}

TEST_F(CharitableWeld, FallsBackToTheSuggestionsAfterAMistypedAnswer) {
  // One bad entry discards everything typed for the ends. In the third case two ends were picked
  // and 0.9 was given, yet the result is the three suggested ends at 0.5.
  for (const auto& answers : std::vector<std::vector<std::string>>{
           {"", "m", "2,x"}, {"", "m", ""}, {"", "m", "1,2", "0.9", "much"}, {"", "a", "y", "0.9", "much"}}) {
    EXPECT_THAT(weld(answers).connected_ends, AllOf(SizeIs(3), Each(Field(&WeldedEnd::weight, 0.5))));
    EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("[FALLBACK]: "));
  }
}

TEST_F(CharitableWeld, CustomisesTheWeightsOnlyOnConsentAndAsksAgainOnAnythingButANo) {
  constexpr auto QUESTION = "Customize weights? (y/n, default=n): ";
  for (const auto& [said, kind] : test::answers_at(Awaiting::YES_OR_NO)) {
    std::vector<std::string> answers{"", "a", said};
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    if (kind == Answer::CONSENT) answers.insert(answers.end(), {"", "", ""});  // a weight for each end
    // An unclear answer needs a second one, and the empty string takes the default, n.
    if (!decided) answers.emplace_back("");                                    // no answer is no
    EXPECT_EQ(weld(answers).success, kind != Answer::CANCEL) << said;
    const std::string shown = test::sandbox().console.take_output();
    EXPECT_EQ(text::contains(shown, "[CANCELLED]: Project not created."), kind == Answer::CANCEL) << said;
    EXPECT_EQ(text::split(shown, QUESTION).size(), decided ? 2u : 3u) << said << ": asked once, or again";
    EXPECT_EQ(text::contains(shown, "  Weight for "), kind == Answer::CONSENT) << said;
  }
}

TEST_F(CharitableWeld, LeavesNothingBehindUnlessItSucceeds) {
  // Known to the map but absent from the graph. It becomes number 5 in the list, so the last case
  // fails during the write, when the choice itself has been accepted.
  ends["BOUGH_GONE"] = {};
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"", " C "}, "[CANCELLED]: "},
      {{"", "n"}, "[CANCELLED]: "},
      {{"", "No, cancel."}, "[CANCELLED]: "},
      {{"", "Correct it.", "Stop."},
       "Say a to accept these connections, m to choose the ends yourself, or c to cancel."},
      {{""}, "[CANCELLED]: "},
      {{"", "m", "0"}, "Cannot create orphan node."},
      {{"", "m", "1,5", "", ""}, "[CRITICAL ERROR]: Failed to create project: no such basal end"},
  };
  for (const auto& [answers, line] : cases) {
    EXPECT_FALSE(weld(answers).success);
    // The tick must be absent even where one of two ends could be connected before the other
    // failed.
    EXPECT_THAT(test::sandbox().console.take_output(), AllOf(HasSubstr(line), Not(HasSubstr("✔"))));
    EXPECT_EQ(graph.count("(:Project)"), 0);
  }
}

// The leaf's weight is 0.85 raised to its tier: 0.85 at tier 1, 0.7225 at tier 2, 0.614125 at tier
// 3.
TEST(HolarchicCommit, PlacesANewLeafOneTierBelowItsMostCentralAnchor) {
  struct Case {
    HolarchicEnd end;
    int tier;
    double weight;
  };
  const test::Graph graph;
  graph.branch("B1", "Family", "BOUGH_CARE");
  // Gives the Branch a wording, so that case b can name its parent by text instead of by id.
  graph.node("PersonalEnd", "B1", {{"desc_text", "Being there"}});
  // A tier far out of range: the leaf below it lands on 5, not on 100.
  graph.node("BasalEnd", "BOUGH_MASTERY", {{"tier", 99}});
  for (const auto& [end, tier, weight] : {
           Case{{.description = "a", .parent_id = " BOUGH_CARE "}, 2, 0.7225},
           Case{{.description = "b", .parent_id = "Being there"}, 3, 0.614125},
           Case{{.description = "c", .parent_id = "BOUGH_MASTERY"}, 5, 0.4437053125},
           Case{{.description = "d", .parent_id = "BOUGH_CARE", .tension_nodes = {"NONE", "ROOT_JUSTICE"}}, 1, 0.85},
       }) {
    EXPECT_TRUE(commit_to_holarchy(graph.driver(), end));
    const KuzuResult leaves = graph.conn().execute(
        "MATCH (p:Project {desc_text: $text})-[:FURTHERS]->() RETURN p.tier AS tier, p.weight AS weight",
        {{"text", end.description}});
    ASSERT_EQ(leaves.size(), 1);
    EXPECT_EQ(leaves.data()[0].integer("tier"), tier);
    EXPECT_NEAR(leaves.data()[0].number("weight"), weight, 1e-12);
  }
  EXPECT_EQ(graph.count("(:Project {desc_text: 'd'})-[:STRAINS]->(:BasalEnd {id: 'ROOT_JUSTICE'})"), 1);

  // Repeating Care adds nothing, and ROOT_JUSTICE adds a second edge. The tier stays 2, although a
  // new leaf under that root would get 1.
  for (const char* parent : {"BOUGH_CARE", "ROOT_JUSTICE"}) {
    EXPECT_TRUE(commit_to_holarchy(graph.driver(), {.description = "a", .parent_id = parent}));
  }
  EXPECT_EQ(graph.count("(:Project {desc_text: 'a', tier: 2})-[:FURTHERS]->()"), 2);
  EXPECT_EQ(graph.count("(:Project)"), 4);

  // An Entity keeps its description as its name and is joined by RELEVANT_TO instead of FURTHERS.
  EXPECT_TRUE(commit_to_holarchy(graph.driver(),
                                 {.description = "e", .node_label = WeldableTable::ENTITY, .parent_id = "BOUGH_CARE"}));
  EXPECT_EQ(graph.count("(:Entity {name: 'e'})-[:RELEVANT_TO]->()"), 1);
}

TEST(HolarchicCommit, WeldsAMembersEndOnlyOntoALeafOfTheirOwn) {
  const test::Graph graph;
  graph.leaf("A1", "Fund the library", "BOUGH_CARE", 0.5, {{"desc_text", "Fund the library"}, {"contributor", "ana"}});
  graph.leaf("N1", "Open the hall", "BOUGH_CARE", 0.5, {{"desc_text", "Open the hall"}});

  // Both wordings exist already, one under another member and one under nobody. Ben must get a
  // Leaf of his own for each, or his parent and tension edges would land on theirs.
  for (const char* wording : {"Fund the library", "Open the hall"}) {
    EXPECT_TRUE(commit_to_holarchy(graph.driver(), {.description = wording,
                                                    .parent_id = "ROOT_JUSTICE",
                                                    .tension_nodes = {"BOUGH_MASTERY"},
                                                    .contributor = "ben"}));
    EXPECT_EQ(graph.count(fmt::format("(:Project {{desc_text: '{}', contributor: 'ben'}})-[:FURTHERS]->"
                                      "(:BasalEnd {{id: 'ROOT_JUSTICE'}})",
                                      wording)),
              1)
        << wording;
  }
  EXPECT_EQ(graph.count("(:Project {id: 'A1'})-[]->()"), 1) << "another member's Leaf keeps its wiring";
  EXPECT_EQ(graph.count("(:Project {id: 'N1'})-[]->()"), 1) << "and so does one that is no member's";

  EXPECT_TRUE(commit_to_holarchy(
      graph.driver(), {.description = "Fund the library", .parent_id = "ROOT_BEAUTY", .contributor = "ben"}));
  // The two are the library and the hall; a third would mean that his earlier Leaf was not
  // matched.
  EXPECT_EQ(graph.count("(:Project {contributor: 'ben'})"), 2) << "a member's own Leaf is found again";
}

TEST(HolarchicCommit, ReportsAMissingOrUnweldableParentAndLeavesNoNode) {
  const test::Graph graph;
  graph.node("Resource", "R1");
  // Clears what was printed before, as the next check compares the whole output with an empty
  // string.
  test::sandbox().console.take_output();

  // "NONE" fails without a word, while a parent that exists but can't be welded to prints an
  // error.
  EXPECT_FALSE(commit_to_holarchy(graph.driver(), {.description = "a", .parent_id = "NONE"}));
  EXPECT_EQ(test::printed(), "");
  EXPECT_FALSE(commit_to_holarchy(graph.driver(), {.description = "a", .parent_id = "R1"}));
  EXPECT_THAT(test::printed(), HasSubstr("[COMMIT ERROR]: "));
  EXPECT_EQ(graph.count("(:Project)"), 0);
}

}  // namespace
}  // namespace orrivane
