/*
 * Checks how names heard in a message are offered to the person, remembered or suppressed, and
 * wired into the graph. A scripted provider gives the model's replies and the sandbox console
 * gives the person's answers; both are used up in order, so they must be set before the call that
 * needs them. Some tests run the whole path through run_entity_monitor, while others call
 * _wire_threat_to_graph directly and skip the asking. Results are read from the printed text, the
 * graph's nodes and edges, and the suppression file.
 */
#include "engine/audit/entity_monitor.h"

#include <gmock/gmock.h>

#include "engine/audit/threat_wiring.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

Path suppression_file() { return paths::data_folder() / "entity_suppression.json"; }

TEST(SuppressionList, IsStoredSortedAndNeverMistakenForEmptyWhenUnreadable) {
  EXPECT_THAT(_load_suppressed_entities(), IsEmpty());
  // The order is by bytes: the space of " A" comes first and é last. Names keep their spaces, and
  // é is written as an escape but reads back unchanged.
  _save_suppressed_entities({"é", "b", " A"});
  EXPECT_EQ(files::read(suppression_file()), R"([" A", "b", "\u00e9"])");
  EXPECT_THAT(_load_suppressed_entities(), ElementsAre(" A", "b", "é"));

  // JSON that breaks off reads as an empty list, whereas a byte that is not valid UTF-8 throws. A
  // caller therefore can't take the second case for a list with no names.
  files::replace(suppression_file(), "[\"broken");
  EXPECT_THAT(_load_suppressed_entities(), IsEmpty());
  files::replace(suppression_file(), "[\"\xff\"]");
  EXPECT_THROW(_load_suppressed_entities(), std::runtime_error);
}

class EntityMonitor : public testing::Test {
 protected:
  // Scripts the reply for the prompt that contains "Analyze this message", types the answers, then
  // runs the monitor for the member "ann". The entities are pasted in as raw JSON, so a test can
  // pass malformed entries.
  void hear(const char* entities, const std::vector<std::string>& answers) {
    provider.when("Analyze this message", fmt::format(R"({{"entities": {}}})", entities));
    test::sandbox().console.type(answers);
    run_entity_monitor("There is trouble at home", graph.driver(), suppressed, "ann");
  }

  test::Graph graph;
  test::ScriptedProvider provider;
  // Shared by the hear calls of one test; gtest builds a new fixture for the next test.
  SuppressedEntities suppressed;
};

TEST_F(EntityMonitor, OffersOnlyNewNamesAndRemembersNever) {
  run_entity_monitor("  too short  ", graph.driver(), suppressed);
  EXPECT_THAT(provider.requests(), IsEmpty());

  // Three names survive. CARE is in the graph already, "stray" and the name 3 have the wrong type,
  // and DÉBT repeats Débt in another case. " NEVER " answers for Débt, "no" for Flood, and Storm
  // meets the end of input.
  hear(R"([{"name": "CARE"}, "stray", {"name": 3}, {"name": " Débt ", "type": "actor"}, {"name": "DÉBT"},
           {"name": "Flood"}, {"name": "Storm"}])",
       {" NEVER ", "no"});
  EXPECT_THAT(test::printed(), HasSubstr(R"(
  ┌─ GRAPH NOTE ─────────────────────────────────────────┐
  │  'Débt' came up but isn't in your graph.             │
  │  Add as an actor node? (y/e/n/never)                 │
  └──────────────────────────────────────────────────────┘
  >>>   [NOTED]: 'Débt' will not be suggested again.)"));
  EXPECT_THAT(test::printed(), AllOf(Not(HasSubstr("'CARE'")), Not(HasSubstr("'DÉBT'")), HasSubstr("'Storm'")));
  EXPECT_THAT(_load_suppressed_entities(), ElementsAre("débt"));
  // The one request is the analysis, as no name was accepted for wiring.
  EXPECT_EQ(provider.requests().size(), 1);
}

TEST_F(EntityMonitor, WiresAnAcceptedNameToTheEndsThatItCanReach) {
  graph.leaf("L1", "Garden", "BOUGH_CARE", 0.5, {{"contributor", "ann"}});
  graph.node("Person", "ME", {{"name", "Ann"}});
  test::sandbox().clock.freeze_at(7500);
  // Two of the five targets are reached: " care " and "GARDEN" match after trimming and ignoring
  // case. Ann is a Person, 4 is no string and Nowhere is unknown. The weight arrives as text and
  // is still read as 1.5.
  provider.otherwise(R"({"hinders": [" care ", "Ann", 4, "GARDEN", "Nowhere"], "weight": "1.5", "rationale": "Wet"})");

  // The answer "e" asks for an edit, and the next answer is the new name. The second Flood is the
  // first one again, so it is never offered.
  hear(R"([{"name": "flood", "type": "CONDITION"}, {"name": "Flood"}])", {"e", "Big Flood"});
  EXPECT_EQ(graph.count("(:Threat {id: 'THREAT_BIG_FLOOD_7', type: 'CONDITION', contributor: 'ann', rationale: 'Wet'})"
                        "-[:HINDERS {weight: 1.5}]->()"),
            2);
  EXPECT_THAT(test::printed(),
              AllOf(HasSubstr("'Big Flood' (Threat) → HINDERS ['Bough: Care', 'Garden'] (weight 1.50)\n"
                              "  Rationale: Wet\n"),
                    Not(HasSubstr("'Flood' came up"))));
}

TEST_F(EntityMonitor, ReusesANodeOfTheSameNameButNeverOneOfTheSameId) {
  test::sandbox().clock.freeze_at(7500);
  // The second reply changes the weight of the node the first one made, from the default 0.5 to
  // 0.2. My_Son is another name that yields the same id, so it gets the suffix _2 instead of
  // taking over that node.
  provider.queue(R"({"hinders": ["Care"]})", R"({"hinders": ["Care"], "weight": 0.2})", R"({"hinders": ["Care"]})");
  for (const char* name : {"my son", "my son", "My_Son"}) {
    EXPECT_TRUE(_wire_threat_to_graph({name, "ACTOR"}, graph.driver()));
  }
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\"My_Son\" is a person in the user's life."));
  EXPECT_EQ(graph.count("(:Entity {id: 'ACTOR_MY_SON_7', name: 'my son'})-[:HINDERS {weight: 0.2}]->()"), 1);
  EXPECT_EQ(graph.count("(:Entity {id: 'ACTOR_MY_SON_7_2', name: 'My_Son'})-[:HINDERS {weight: 0.5}]->()"), 1);
  EXPECT_EQ(graph.count("(:Entity)-[:HINDERS]->()"), 2);
}

TEST_F(EntityMonitor, OneMembersWiringNeverReachesAnothersLeavesOrThreats) {
  graph.leaf("ANN_SHED", "Shed", "BOUGH_CARE", 0.5, {{"contributor", "ann"}});
  graph.leaf("BO_SHED", "Bo's shed", "BOUGH_CARE", 0.5, {{"contributor", "bo"}});
  test::sandbox().clock.freeze_at(7500);
  // Both replies name both sheds, so only the member's own scope can keep the other's Leaf out of
  // the wiring.
  provider.queue(R"({"hinders": ["Shed", "Bo's shed"], "weight": 0.9})", R"({"hinders": ["Shed", "Bo's shed"]})");
  EXPECT_TRUE(_wire_threat_to_graph({"Flood", "THREAT"}, graph.driver(), "ann"));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("- Shed\n"), Not(HasSubstr("Bo's shed"))));
  EXPECT_TRUE(_wire_threat_to_graph({"Flood", "THREAT"}, graph.driver(), "bo"));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("- Bo's shed\n"), Not(HasSubstr("- Shed\n"))));

  EXPECT_EQ(graph.count("(:Threat {contributor: 'ann'})-[:HINDERS {weight: 0.9}]->(:Project {id: 'ANN_SHED'})"), 1);
  EXPECT_EQ(graph.count("(:Threat {contributor: 'bo'})-[:HINDERS {weight: 0.5}]->(:Project {id: 'BO_SHED'})"), 1);
  EXPECT_EQ(graph.count("(:Threat)-[:HINDERS]->()"), 2) << "each member's Threat reaches only their own Leaf";
}

TEST_F(EntityMonitor, SaysWhyAWiringFailedAndWritesNothing) {
  // Only the last case gets as far as the graph write, which this makes fail. The Threat count of
  // 0 then shows that no node is left without its edge.
  graph.break_column("HINDERS", "created_at");
  const std::vector<std::pair<test::Reply, std::string>> cases{
      {test::Reply::failure(), "Wiring call failed: "},
      {"Sure! {}", "Wiring call failed: "},
      {R"({"hinders": ["Care"], "weight": "high"})", "Wiring call failed: "},
      {"{}", "Gemini found no targets for 'Flood'"},
      {R"({"hinders": ["Nowhere"]})", "Could not resolve target IDs for ['Nowhere']."},
      {R"({"hinders": ["Care"]})", "Graph write failed: "},
  };
  for (const auto& [reply, line] : cases) {
    provider.queue(reply);
    EXPECT_FALSE(_wire_threat_to_graph({"Flood", "THREAT"}, graph.driver()));
    EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("[ENTITY MONITOR]: " + line));
    EXPECT_EQ(graph.count("(:Threat)"), 0);
  }
}

TEST_F(EntityMonitor, OnlyConsentWiresANameANoLetsItGoAndAnythingElseIsAskedAgain) {
  // Flood has to be offered in each pass, so no earlier answer may have added or suppressed it.
  for (const auto& [said, kind] : test::answers_at(Awaiting::YES_OR_NO)) {
    test::sandbox().console.take_output();
    hear(R"([{"name": "Flood", "type": "CONDITION"}])", {said});  // then the end of input, which answers no
    const std::string shown = test::sandbox().console.take_output();
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    // Splitting on the prompt gives one piece more than the times it was shown: 2 pieces mean
    // asked once, 3 mean asked twice.
    EXPECT_EQ(text::split(shown, "  >>> ").size(), decided ? 2u : 3u) << said << ": asked once, or again";
    EXPECT_EQ(text::contains(shown, "[ENTITY MONITOR]: Consulting Gemini on wiring"), kind == Answer::CONSENT) << said;
  }
  EXPECT_THAT(_load_suppressed_entities(), IsEmpty());
}

}  // namespace
}  // namespace orrivane
