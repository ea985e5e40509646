/*
 * Drives the conversational turns and the graph proposals with a scripted model, so that both the
 * returned text and what the model was sent can be compared word for word. A test scripts replies
 * on the provider, runs a turn with or without a graph, then reads the recorded prompts and tool
 * results. Queued replies are used up in call order, so a queue must follow the order in which the
 * turn makes its calls; once it is empty, the reply set by otherwise answers.
 */
#include "engine/graph_building/think.h"

#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/graph_building/augmentation.h"
#include "engine/graph_building/explorer.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const Transcript TALK{{Speaker::PHILOSOPHER, "Well?"}, {Speaker::PERSON, "I may quit the violin"}};

// An opening is a turn with an empty message and no history. Emptiness is read from graph_state,
// not from the brief: the first call passes a brief but leaves graph_state at its default, and
// gets the fixed question without a model call.
TEST(Think, OpensFromTheGraphUnlessItIsEmpty) {
  test::ScriptedProvider provider;
  EXPECT_EQ(run_think_turn("", {}, {.graph_brief_str = "Violin"}), "What has been on your mind lately?");
  EXPECT_THAT(provider.prompts(), IsEmpty());

  provider.otherwise("I was thinking.");
  ThinkContext context{.contributor_name = "ANN", .graph_brief_str = "Violin", .graph_state = GraphState::SPARSE};
  EXPECT_EQ(run_think_turn("", {}, context), "I was thinking.");
  EXPECT_THAT(provider.prompts(), ElementsAre(AllOf(HasSubstr("session. Ann has come"), HasSubstr("Hold this lightly"),
                                                    HasSubstr("Nothing else after that.)"))));

  context.previous_openings = {"One", "Two"};
  context.pattern_digest = "Steady";
  context.gap_context = "Care is thin.";
  // Three ids go in, but the prompt names just the first two, as Politeia and Care.
  context.vacuum_boughs = {"BOUGH_POLITEIA", "BOUGH_CARE", "BOUGH_MASTERY"};
  run_think_turn("", {}, context);
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("see below.\n\nLONGITUDINAL PATTERNS"), HasSubstr("\n\nGRAPH GAP: Care is thin.\n"),
                    HasSubstr("touched on Politeia and Care yet"), HasSubstr("thoughts:\n- \"One\"\n- \"Two\"\n")));
}

TEST(Think, NamesWhatIsRelevantAndSearchesTheGraph) {
  const test::Graph graph;
  graph.branch("B1", "Violin", "BOUGH_MASTERY");
  test::ScriptedProvider provider;
  // One reply for each of three calls: the relevance check, the tool round and the answer. The
  // relevance JSON sits among other words and its value is padded, yet the prompt must show a bare
  // Violin.
  provider.queue(R"(So: {"relevant": " Violin "})",
                 Reply::tool_calls({{"query_graph", {{"query", "violin"}}}, {"say \"hi\""}}), "That is a loss.");

  EXPECT_EQ(run_think_turn("I may quit", TALK,
                           {.graph_brief_str = "Violin", .ledger_context = "Rest", .driver = &graph.driver()}),
            "That is a loss.");
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("DIRECTLY RELEVANT RIGHT NOW: Violin — "), HasSubstr("Use this actively."),
                    HasSubstr("Rest\n\nRules:"), HasSubstr("Philosopher: Well?\nPerson: I may"),
                    Not(HasSubstr("PERSONAL CONTEXT"))));
  // An unknown tool gets an error the model can read instead of ending the turn, and the quotes in
  // its name must come out escaped.
  EXPECT_THAT(provider.last_request().tool_results,
              ElementsAre(HasSubstr(R"("id": "B1")"), R"({"error": "unknown tool: say \"hi\""})"));
}

TEST(Think, FallsBackFromToolsToAPlainCallToAFixedQuestion) {
  const test::Graph graph;
  test::ScriptedProvider provider;
  provider.otherwise(Reply::failure());
  // With no brief in the context, no relevance check takes the first reply: the failure meets the
  // call with tools, and the text meets the plain call after it. The second turn finds the queue
  // spent, so both of its calls fail.
  provider.queue(Reply::failure(), "Plainly.");
  EXPECT_EQ(run_think_turn("Hm", TALK, {.driver = &graph.driver()}), "Plainly.");
  EXPECT_THAT(test::printed(), HasSubstr("[THINK TOOL ERROR]: "));
  EXPECT_EQ(run_think_turn("Hm", TALK, {.driver = &graph.driver()}), "What has been on your mind lately?");

  // A list where a string is expected is valid JSON of the wrong shape; it is reported and read as
  // nothing relevant.
  provider.queue(R"({"relevant": ["Violin"]})");
  EXPECT_EQ(_check_graph_relevance("Hm", "Violin"), "");
  EXPECT_THAT(test::printed(), HasSubstr("[GRAPH RELEVANCE CHECK ERROR]: "));
}

TEST(OrgReflect, AcknowledgesExistingNodesAndWindsUpAtTheNinthMessage) {
  test::ScriptedProvider provider;
  EXPECT_EQ(run_org_think_turn("", {}, "", {{"P1", "Audit", "Yearly"}}),
            said_in_place({"question", ORG_FALLBACK_QUESTION}));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("THE PARTICIPANT’S SECTION OF THE GRAPH:\n  - \"Audit\": Yearly"),
                                            HasSubstr("natural equivalent instead.\n"), HasSubstr("main mission?”")));

  // Nine entries, but only eight are the person's. The count goes by the person's messages, so the
  // closing text is looked for after one more of theirs, at ten entries.
  Transcript history(8, {Speaker::PERSON, "More"});
  history.push_back({Speaker::PHILOSOPHER, "Yes"});
  run_org_think_turn("More", history, "Ann");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("picture of the organization and Ann’s role-based"));
  history.push_back({Speaker::PERSON, "More"});
  run_org_think_turn("More", history, "Ann");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("The conversation has run long."));
}

TEST(GraphReview, RecordsValidProposalsAndShowsThemBackToTheModel) {
  const test::Graph graph;
  graph.branch("B1", " Café ", "BOUGH_CARE");
  graph.branch("B2", "Rooted", "ROOT_JUSTICE");
  test::ScriptedProvider provider;
  // Of several boughs the first valid one is kept: nope is skipped, mastery becomes BOUGH_MASTERY
  // and care is dropped. A Root is refused as a bough.
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", " Violin "}, {"bough", "nope, mastery, care"}}},
                                    {"propose_node", {{"name", "Fair"}, {"boughs", Json::array({"ROOT_JUSTICE"})}}},
                                    {"propose_node", {{"bough", "care"}}},
                                    {"read_graph"},
                                    {"finish"},
                                    {"other"}}),
                 "Done.");

  const GraphReview review = run_graph_augmentation_react(TALK, graph.driver());
  EXPECT_FALSE(review.error);
  EXPECT_EQ(json::compact(review.proposals),
            R"([{"name":"Violin","description":"Violin","basal_connections":["BOUGH_MASTERY"],"rationale":"",)"
            R"("action":"new"}])");
  // Calls listed after finish are still answered. Mastery stays among the vacuum boughs although
  // Violin was proposed for it, because a proposal is not yet part of the graph and is listed
  // apart.
  EXPECT_THAT(
      provider.last_request().tool_results,
      ElementsAre(R"({"status": "proposed", "name": "Violin", "boughs": ["Mastery"]})",
                  R"({"error": "a valid BOUGH_ID is required"})", R"({"error": "name is required"})",
                  R"({"populated_boughs": {"Care": [{"name": "Caf\u00e9", "desc": "Caf\u00e9"}]}, "vacuum_boughs": )"
                  R"(["Vitality", "Politeia", "Character", "Dialectic", "Mastery", "Aesthetics", )"
                  R"("Understanding"], "already_proposed_this_session": )"
                  R"([{"name": "Violin", "boughs": ["Mastery"]}]})",
                  R"({"status": "done"})", "[unknown tool: other]"));
}

TEST(GraphReview, TakesAModelThatSaidNothingForAFailureButOneThatSawNothingNewForAnAnswer) {
  const test::Graph graph;
  test::ScriptedProvider provider;
  provider.queue(" ");
  EXPECT_EQ(run_graph_augmentation_react(TALK, graph.driver()).error, "the model gave no reply");

  provider.queue("Nothing new here.");
  EXPECT_FALSE(run_graph_augmentation_react(TALK, graph.driver()).error);
  // The empty last reply is accepted because the model had already called a tool; the blank reply
  // above came with no call at all.
  provider.queue(Reply::tool_calls({{"read_graph"}}), "");
  const GraphReview read_only = run_graph_augmentation_react(TALK, graph.driver());
  EXPECT_FALSE(read_only.error);
  EXPECT_THAT(read_only.proposals, IsEmpty());
}

TEST(GraphReview, ShowsAParticipantOnlyTheirOwnBranchesAndTellsOfAFailure) {
  const test::Graph graph;
  for (const char* owner : {"ann", "bo"}) {
    graph.branch(owner, fmt::format("{}'s duty", owner), "BOUGH_CARE");
    graph.node("PersonalEnd", owner, {{"attributed_by", owner}});
  }
  test::ScriptedProvider provider;
  provider.queue(Reply::tool_calls({{"read_graph"}, {"propose_node", {{"name", "Safety"}, {"bough", "care"}}}}),
                 Reply::failure());

  // The failure comes after Safety was proposed, so the result carries both the proposal and the
  // error. An error does not mean that there are no proposals.
  const GraphReview review = run_org_graph_augmentation_react(TALK, graph.driver(), "ann", "Ann");
  EXPECT_THAT(provider.last_request().tool_results.at(0), AllOf(HasSubstr("ann's duty"), Not(HasSubstr("bo's duty"))));
  EXPECT_EQ(review.proposals.size(), 1);
  EXPECT_TRUE(review.error);
  EXPECT_THAT(test::printed(), HasSubstr("[ORG GRAPH AUG REACT ERROR]: "));
}

}  // namespace
}  // namespace orrivane
