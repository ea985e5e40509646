/*
 * Checks whether a graph holds enough commitments to judge a decision. The model names the Boughs
 * that the options touch, the graph tells which of them are empty, and their share sets the
 * status; a further request explains the gaps. Model failures are softened, to all eight Boughs in
 * one step and to stock sentences in the other, while a graph that cannot be read is thrown to the
 * caller.
 */
#include "engine/decide/readiness.h"

#include <gmock/gmock.h>

#include "engine/core/ends.h"
#include "tests/engine/decide/life.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// Stay has no description, which the prompts show as "- Stay: " with nothing after it.
const std::vector<DecideOption> OPTIONS = {{"Move", "To Lyon"}, {"Stay"}};

TEST(DecideReadiness, ClassifiesFromTheCountOfEmptyImplicatedBoughs) {
  test::ScriptedProvider provider;
  const test::Graph graph;
  test::fill_life(graph);
  // Care is reached through a Branch, Aesthetics directly; Mastery's only Leaf is done, Justice is no Bough.
  const auto status = [&](Json boughs) {
    provider.queue(Json{{"boughs", std::move(boughs)}});
    return check_graph_readiness(OPTIONS, graph.driver()).status;
  };
  EXPECT_EQ(status({"BOUGH_CARE"}), ReadinessStatus::READY);
  EXPECT_EQ(status({"BOUGH_MASTERY"}), ReadinessStatus::VACUUM);
  // In these cases the status is a vacuum when more than half of the Boughs are empty. One of two
  // and two of four are gaps; two of three and three of four are a vacuum.
  EXPECT_EQ(status({"BOUGH_CARE", "BOUGH_MASTERY"}), ReadinessStatus::GAPS);
  EXPECT_EQ(status({"BOUGH_CARE", "BOUGH_MASTERY", "BOUGH_VITALITY"}), ReadinessStatus::VACUUM);
  EXPECT_EQ(status({"BOUGH_CARE", "BOUGH_AESTHETICS", "BOUGH_MASTERY", "BOUGH_VITALITY"}), ReadinessStatus::GAPS);
  EXPECT_EQ(status({"BOUGH_CARE", "BOUGH_MASTERY", "BOUGH_POLITEIA", "BOUGH_VITALITY"}), ReadinessStatus::VACUUM);

  // The fenced reply is still read as JSON. The Root is dropped but the repeated Mastery is kept
  // and counted twice, giving two empty of three and so a vacuum; counted once it would be one of
  // two.
  provider.queue(
      "```json\n{\"boughs\": [\"BOUGH_MASTERY\", \"ROOT_JUSTICE\", \"BOUGH_MASTERY\", \"BOUGH_CARE\"]}\n```");
  const GraphReadiness readiness = check_graph_readiness(OPTIONS, graph.driver(), "   ");
  EXPECT_EQ(json::compact(Json(readiness)),
            R"({"status":"vacuum","implicated_boughs":["BOUGH_MASTERY","BOUGH_MASTERY","BOUGH_CARE"],)"
            R"("empty_boughs":["BOUGH_MASTERY","BOUGH_MASTERY"],"wired_boughs":["BOUGH_CARE"]})");
  EXPECT_THAT(provider.last_prompt(),
              StartsWith("The agent is choosing between these options:\n- Move: To Lyon\n- Stay: \n\n"
                         "The 8 life domains are:\nBOUGH_VITALITY — health,"));
}

TEST(DecideReadiness, AModelThatNamesNoBoughImplicatesAllEight) {
  test::ScriptedProvider provider;
  // Ids are matched by exact case, so "bough_care" is none, and with the Root dropped as well no
  // Bough is left. Falling back to all eight asks too much of the graph instead of skipping the
  // check.
  for (const Reply& reply : {Reply(Json{{"boughs", {"bough_care", "ROOT_JUSTICE"}}}), Reply::failure(),
                             Reply(Json::array({"BOUGH_CARE"})), Reply("Care, mostly.")}) {
    provider.queue(reply);
    EXPECT_THAT(identify_implicated_boughs(OPTIONS, " A visa runs out. "), ElementsAreArray(ALL_BOUGHS));
  }
  EXPECT_THAT(provider.last_prompt(), HasSubstr("- Stay: \n\nSITUATION:\nA visa runs out.\n\nThe 8 life domains"));
}

TEST(DecideReadiness, AGraphThatCannotBeReadIsNoVacuumButAFailureInTheStoresWords) {
  test::ScriptedProvider provider;
  const test::Graph graph;
  test::fill_life(graph);
  // Leaves are judged active by their status. Were the error swallowed, the Boughs would look
  // empty and the person would be told of a vacuum that may not exist.
  graph.break_column("Project", "status");
  provider.queue(Json{{"boughs", {"BOUGH_CARE"}}});
  EXPECT_THAT([&] { check_graph_readiness(OPTIONS, graph.driver()); },
              testing::ThrowsMessage<GraphError>(HasSubstr("status")));
}

TEST(DecideReadiness, ExplainsEachEmptyBoughInOneSentence) {
  test::ScriptedProvider provider;
  // With no gap there is nothing to explain, so no request is spent.
  EXPECT_EQ(explain_bough_gaps(OPTIONS, {}), Json::object());
  EXPECT_THAT(provider.requests(), IsEmpty());

  // A well-formed reply is taken as it is: the extra key stays and the missing Mastery is not
  // filled in.
  provider.queue(Json{{"BOUGH_CARE", "Your children stay behind."}, {"EXTRA", "One more."}});
  EXPECT_EQ(explain_bough_gaps(OPTIONS, {"BOUGH_CARE", "BOUGH_MASTERY"}),
            (Json{{"BOUGH_CARE", "Your children stay behind."}, {"EXTRA", "One more."}}));
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("their graph:\n- Care (BOUGH_CARE)\n- Mastery (BOUGH_MASTERY)\n\nFor each"));
  provider.queue(Reply::failure());
  // The stock sentences are keyed by Bough, so the repeated Care gives one entry. An unknown Bough
  // is named by its id.
  EXPECT_EQ(explain_bough_gaps(OPTIONS, {"BOUGH_CARE", "BOUGH_WHIMSY", "BOUGH_CARE"}),
            (Json{{"BOUGH_CARE", "Your Care commitments are not represented in your graph."},
                  {"BOUGH_WHIMSY", "Your BOUGH_WHIMSY commitments are not represented in your graph."}}));
}

TEST(DecideReadiness, TakesAGapExplanationOfTheWrongShapeForNone) {
  test::ScriptedProvider provider;
  const Json fallback{{"BOUGH_CARE", "Your Care commitments are not represented in your graph."}};
  // One bad value rejects the whole reply. In the last case Care has a proper sentence, but the
  // record beside it brings the stock sentence back.
  for (const Reply& reply : {Reply(Json::array({"Care matters."})), Reply(Json(7)), Reply("Care matters here."),
                             Reply(Json{{"BOUGH_CARE", {"Care", "matters"}}}), Reply(Json{{"BOUGH_CARE", 3}}),
                             Reply(Json{{"BOUGH_CARE", "Care matters."}, {"BOUGH_MASTERY", {{"why", "x"}}}})}) {
    provider.queue(reply);
    EXPECT_EQ(explain_bough_gaps(OPTIONS, {"BOUGH_CARE"}), fallback);
  }
}

}  // namespace
}  // namespace orrivane
