/*
 * Checks how an exploration is distilled into a maxim, scored, and either welded to the graph as a
 * Project or used to ground a waiting moral evaluation. attempt_metabolic_promotion takes the
 * dialogue lines and a state that it may change, and gets the maxim from the scripted provider.
 * attempt_metabolic_promotion_direct is handed the maxim and topic and needs no scripted reply
 * here. After a yes, control passes to the charitable weld, which asks its own questions, so a
 * promotion can still end without a Project.
 */
#include "engine/audit/promotion.h"

#include <gmock/gmock.h>

#include "engine/moral_test/reflexes.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class Promotion : public testing::Test {
 protected:
  // Queues one distillation reply and runs the promotion over the fixture's lines. The state is
  // passed on directly, so a test can look at what the call wrote to it.
  bool explore(const std::string& maxim, const std::string& latent_end = "the underlying goal") {
    provider.queue(Json{{"formal_maxim", maxim}, {"latent_end", latent_end}});
    return attempt_metabolic_promotion(graph.driver(), lines, state, ends, "");
  }

  test::ScriptedProvider provider;
  test::Graph graph;
  // Read from the graph while the fixture is being built, so graph must stay declared above it.
  ManifoldMap ends = get_manifold_map(graph.driver());
  std::vector<std::string> lines{"Person: Why  do we all go on trusting strangers? ", "Orrivane: Hm.",
                                 "Explorer: Go on."};
  Json state = {{"exploration_max_depth", 2}, {"exploration_topic", nullptr}};
};

TEST_F(Promotion, RepairsAnUnfinishedMaximAndWeldsItOnAYes) {
  // " Y " agrees to the weld despite its case and spaces; the three empty answers take the
  // defaults of the questions that follow.
  test::sandbox().console.type({" Y ", "", "", ""});
  EXPECT_TRUE(explore("One ought to [action]"));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("Explorer: Go on."), Not(HasSubstr("Hm.")), Not(HasSubstr("Why"))));
  // The topic is null, so the name comes from the Person's question: its first six words with the
  // double space closed up. The maxim still holds the placeholder "[action]", so it is replaced by
  // one built on the whole question, which keeps its double space.
  EXPECT_EQ(graph.count("(:Project {name: 'Why do we all go on', category: 'Epistemic: Theoretical Inquiry', "
                        "desc_text: 'One ought to explore: Why  do we all go on trusting strangers?'})"),
            1);
}

TEST_F(Promotion, WeldsNothingThatIsRefusedDeclinedOrCancelled) {
  struct Case {
    std::string maxim;
    std::vector<std::string> answers;
    std::string line;
  };
  // The three cases stop at different points: the score refuses the first before any question, the
  // person declines the second, and the third is agreed to but cancelled inside the weld.
  for (const auto& [maxim, answers, line] : {
           Case{"ROOT_JUSTICE: -1", {}, "  Consider refining the project scope."},
           Case{"bough care", {"no"}, "[NOTED]: Project creation declined."},
           Case{"bough care", {"y", "", "c"}, "Nearest anchor: [PILLAR] Care"},
       }) {
    test::sandbox().console.type(answers);
    EXPECT_FALSE(
        attempt_metabolic_promotion_direct(graph.driver(), {.formal_maxim = maxim, .topic = "Garden"}, ends, ""));
    EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr(line));
  }
  // The word MISSING in place of a maxim counts as no principle, and is reported like a failed
  // call.
  EXPECT_FALSE(explore("MISSING"));
  EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("[DISTILLATION FAILED]: No principle could be "
                                                               "distilled from the exploration"));
  provider.queue(test::Reply::failure());
  EXPECT_FALSE(attempt_metabolic_promotion(graph.driver(), lines, state, ends, ""));
  EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("[DISTILLATION FAILED]"));
  EXPECT_EQ(graph.count("(:Project)"), 0);
}

TEST_F(Promotion, OnlyConsentWeldsANoDeclinesAndAnythingElseIsAskedAgain) {
  constexpr auto QUESTION = "  Weld this project to the manifold? (y/n): ";
  for (const auto& [said, kind] : test::answers_at(Awaiting::YES_OR_NO)) {
    test::sandbox().console.type({said});  // then the end of input, which answers no
    attempt_metabolic_promotion_direct(graph.driver(), {.formal_maxim = "bough care", .topic = "Garden"}, ends, "");
    const std::string shown = test::sandbox().console.take_output();
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    EXPECT_EQ(text::split(shown, QUESTION).size(), decided ? 2u : 3u) << said << ": asked once, or again";
    EXPECT_EQ(text::contains(shown, "CHARITABLE WELD: Connecting 'Garden'"), kind == Answer::CONSENT) << said;
    // An unclear answer is followed by the end of input, so it too ends as declined. Only consent
    // leaves this line out.
    EXPECT_EQ(text::contains(shown, "[NOTED]: Project creation declined."), kind != Answer::CONSENT) << said;
  }
  EXPECT_EQ(graph.count("(:Project)"), 0) << "the weld's own question was left unanswered";
}

TEST_F(Promotion, GroundsAMoralEvaluationOnlyWithAMaximThatWasScored) {
  state["epistemic_context"] = "moral_grounding";
  // Copied before the call, because the promotion writes its result into state.
  Json waiting = state;
  // The same maxim is refused as a project above, yet succeeds here: a grounding wants the score,
  // even a bad one.
  EXPECT_TRUE(explore("ROOT_JUSTICE: -1", "truth"));
  EXPECT_EQ(state["epistemic_grounding_result"]["ie_label"], "SIGNIFICANT TENSION");
  EXPECT_EQ(state["pending_moral_resume"], true);

  state = waiting;
  const Path damaged = test::sandbox().home() / "damaged";
  // An empty vocabulary makes the embedding model unusable, so the maxim can't be scored. The
  // state must then be just as it was, with no result and no resume flag.
  files::replace(damaged / "vocab.txt", "");
  test::sandbox().set_environment("EMBEDDING_MODEL_DIR", damaged.string());
  EXPECT_FALSE(explore("One ought to ask"));
  EXPECT_THAT(test::printed(), HasSubstr("[PROMOTION ABORTED]: The maxim could not be scored."));
  EXPECT_EQ(state, waiting);
}

}  // namespace
}  // namespace orrivane
