/*
 * Pins the explorer's opening conversation in its personal and organisation forms. Most tests look
 * at the prompt, since that is where the turn, the limit and the existing nodes take effect. The
 * rest cover the fixed questions used when the model gives nothing, the query that supplies the
 * existing nodes, and reading a transcript back from stored JSON.
 */
#include "engine/graph_building/explorer.h"

#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "inference/call_type.h"
#include "tests/harness/graph.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// The braces look like a template placeholder, and the person's words must still reach the prompt
// unchanged.
const Transcript TALK{{Speaker::EXPLORER, "What matters?"}, {Speaker::USER, "My {{name}} garden"}};
const std::vector<ExistingNode> GARDEN{{"P1", "Garden", "Grow food"}, {"P2", "Choir", ""}};

TEST(Explorer, OpensWithTheOrientationAndTheExistingLeavesOnlyOnce) {
  test::ScriptedProvider provider;
  provider.otherwise("Go on. [NARRATIVE_COMPLETE]");

  // The completion marker is handed back as part of the reply, so the caller still sees it.
  EXPECT_EQ(run_explorer_turn("", {}, 0, {.existing_nodes = GARDEN}), "Go on. [NARRATIVE_COMPLETE]");
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(HasSubstr("\nEXISTING NODES ALREADY IN THE PERSON'S GRAPH:\n  - \"Garden\": Grow food\n"
                      "  - \"Choir\": \n\nOn opening, acknowledge"),
            HasSubstr("(Starting — no conversation yet.)\n\nLATEST MESSAGE: (None yet.)\n(No conversation yet."),
            HasSubstr("do not circle back")));
  EXPECT_EQ(classify_call_type(provider.last_prompt()), CallType::SOCRATIC);

  // The name is put in capitals beyond ASCII as well, so Zoë becomes ZOË.
  run_org_explorer_turn("", {}, 0, {.name = "Zoë", .existing_nodes = GARDEN});
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("IN ZOË’S SECTION OF THE GRAPH:"), HasSubstr("main mission?”")));
  EXPECT_EQ(classify_call_type(provider.last_prompt()), CallType::LIGHT);

  // The nodes are passed again, but with the talk under way the prompt must leave them out. An
  // empty depth_mode also leaves out the session mode section.
  run_explorer_turn("My garden", TALK, 1, {.existing_nodes = GARDEN, .depth_mode = std::nullopt});
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(HasSubstr("Explorer: What matters?\nPerson: My {{name}} garden\n\nLATEST MESSAGE: My garden"),
            Not(HasSubstr("EXISTING NODES")), Not(HasSubstr("No conversation yet")), Not(HasSubstr("SESSION MODE"))));
}

TEST(Explorer, PacesTheConversationByTurnAndLimit) {
  struct Case {
    bool org;
    int turn;
    int limit;
    const char* instruction;
  };
  test::ScriptedProvider provider;
  provider.otherwise("Go on.");
  // The minimum is 5 turns for a person and 3 for an organisation. After it both turn and limit
  // choose the wording: organisation turn 6 hears "clear picture" with limit 0 but "sufficiently
  // deep" with limit 6. Personal turn 12 hears "clear picture" although its limit of 14 is not
  // reached.
  for (const auto& [org, turn, limit, instruction] : {
           Case{false, 4, 6, "DEPTH: Turn 4 of 5 minimum."},
           Case{false, 5, 6, "DEPTH: Turn 5. Conversation is sufficiently deep."},
           Case{false, 7, 5, "DEPTH: Turn 7. If you have a clear picture across"},
           Case{false, 8, 0, "DEPTH: Turn 8. Conversation is sufficiently deep."},
           Case{false, 12, 14, "DEPTH: Turn 12. If you have a clear picture across"},
           Case{true, 3, 0, "STAGE 1 — ORGANIZATION (Turn 3 of 3 minimum)"},
           Case{true, 5, 6, "STAGE 2 — ROLE AND COMMITMENTS (Turn 5)"},
           Case{true, 6, 0, "\nTurn 6. If you have a clear picture of the organization"},
           Case{true, 6, 6, "\nTurn 6. Conversation is sufficiently deep."},
       }) {
    (org ? run_org_explorer_turn : run_explorer_turn)("more", TALK, turn, {.e1_limit = limit});
    EXPECT_THAT(provider.last_prompt(), HasSubstr(instruction));
  }
}

TEST(Explorer, AsksAFixedQuestionWhenTheModelGivesNothing) {
  test::ScriptedProvider provider;
  // A reply of white space alone counts as nothing, just as a failed call does.
  provider.queue(" \n", test::Reply::failure());
  EXPECT_EQ(run_explorer_turn("", {}, 0),
            said_in_place({"question", "Tell me about the situation you’re bringing to this system."}));
  EXPECT_EQ(run_org_explorer_turn("", {}, 0), said_in_place({"question", ORG_FALLBACK_QUESTION}));
}

TEST(ExistingNodes, AreTheTwentyNewestOfOneContributor) {
  const test::Graph graph;
  // P0 has the highest created_at and P20 the lowest, so with 21 nodes P20 is the one that the
  // limit of 20 leaves out.
  for (int age = 0; age < 21; ++age) {
    // An empty contributor and a null one both mean unattributed, so both kinds must come back
    // when no name is given.
    const Json nobody = age % 2 == 0 ? Json("") : Json();
    graph.node("Project", fmt::format("P{}", age),
               {{"name", "Old"}, {"contributor", nobody}, {"created_at", 99 - age}});
  }
  graph.node("Project", "ANN", {{"name", "Audit"}, {"desc_text", "Yearly"}, {"contributor", "ann"}});

  const std::vector<ExistingNode> unattributed = _get_existing_nodes(graph.driver());
  ASSERT_EQ(unattributed.size(), 20);
  EXPECT_EQ(unattributed.front().id, "P0");
  EXPECT_EQ(unattributed.back().id, "P19");
  EXPECT_EQ(json::compact(_get_existing_nodes(graph.driver(), "ann")),
            R"([{"id":"ANN","name":"Audit","description":"Yearly"}])");

  // With the column gone the query fails, and the caller gets an empty list instead of an error.
  graph.break_column("Project", "desc_text");
  EXPECT_TRUE(_get_existing_nodes(graph.driver()).empty());
}

TEST(Transcript, IsReadBackFromADialogueStateWhateverItHolds) {
  EXPECT_EQ(transcript_text(Json(TALK).get<Transcript>()), transcript_text(TALK));
  // Odd entries are kept, not skipped: the number 3 becomes text, and both the unknown role and
  // the bare 7 turn into empty lines of the Person.
  const Json odd = Json::parse(R"([{"role": "philosopher", "content": 3}, {"role": "bot"}, 7])");
  EXPECT_EQ(transcript_text(odd.get<Transcript>(), {Speaker::PHILOSOPHER}), "Philosopher: 3\nPerson: \nPerson: ");
}

}  // namespace
}  // namespace orrivane
