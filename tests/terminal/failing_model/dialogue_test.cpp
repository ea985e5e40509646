#include <gmock/gmock.h>

#include "engine/moral_test/reflexes.h"
#include "terminal/input.h"
#include "terminal/loop.h"
#include "tests/harness/failing_model.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/terminal/script.h"

namespace orrivane::test::failing_model {
namespace {

using testing::HasSubstr;

constexpr auto PROMPT = "\nPerson > ";

/// Runs a conversation in the terminal's loop once as scripted, to count its model calls, then again for every one
/// of those calls and every kind of bad answer to it, each on a graph of its own.
class TerminalConversation : public testing::Test {
 protected:
  /// `answers` are those to the questions that follow the retry.
  void rerun_with_each_call_broken(const Conversation& conversation, Track track,
                                   const std::vector<std::string>& answers = {}) {
    answers_ = answers;
    Script script(provider, conversation);
    script.start();
    ASSERT_GT(converse(script, "as_scripted", track), 0);
    const std::size_t calls = conversation_calls_;

    for (std::size_t index = 0; index < calls; ++index) {
      for (std::size_t kind = 0; kind < BAD_ANSWERS.size(); ++kind) {
        SCOPED_TRACE(fmt::format("call {} of {} answered with {}", index + 1, calls, BAD_ANSWERS[kind].name));
        script.start(index, BAD_ANSWERS[kind].reply);
        converse(script, fmt::format("call_{}_{}", index, kind), track);
      }
    }
  }

  ScriptedProvider provider;

 private:
  /// The whole conversation, and then its retry in a loop of its own. Every input has a reply, and only ratings
  /// that were read are recorded as a verdict. Returns how many the conversation recorded.
  std::int64_t converse(Script& script, const std::string& name, Track track) {
    graph_.emplace(name);
    if (track == Track::ORGANIZATION) {
      graph_->leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
      graph_->leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
    }
    const std::vector<std::string>& inputs = script.conversation().inputs;
    const std::vector<std::string> replies = run(inputs, track);
    for (std::size_t turn = 0; turn < inputs.size(); ++turn) {
      EXPECT_THAT(text::strip(replies.at(turn)), testing::Not(testing::IsEmpty())) << inputs[turn];
      EXPECT_EQ(unannounced_fixed_text(replies.at(turn)), "") << inputs[turn];
    }
    if (!script.broke_a_rating_since(0)) {
      EXPECT_EQ(recorded(), graph_->count("(:ManifoldPoint)"));
    } else if (script.ratings_after_the_broken_call() == 0) {  // A later turn rates the maxim again, as it stood.
      EXPECT_EQ(recorded(), 0);
    }
    const std::int64_t verdicts = recorded();
    EXPECT_EQ(verdicts,
              graph_->count(fmt::format("(:ManifoldPoint {{verdict: '{}'}})", script.conversation().verdict)));

    EXPECT_TRUE(script.broke_a_call() || name == "as_scripted") << "the conversation made fewer calls than before";
    conversation_calls_ = script.calls();
    script.heal();
    std::vector<std::string> retry = answers_;
    retry.insert(retry.begin(), script.conversation().retry);
    EXPECT_THAT(run(retry, track).front(), HasSubstr(fmt::format("[DECISION]: {}", script.conversation().verdict)));
    return verdicts;
  }

  /// What the loop said in reply to each input. A question that takes the last input ends the loop.
  std::vector<std::string> run(std::vector<std::string> lines, Track track) {
    lines.emplace_back("/QUIT");
    sandbox().console.type(lines);
    try {
      chat_with_orrivane_engine(graph_->driver(), get_manifold_map(graph_->driver()), track,
                                track == Track::ORGANIZATION ? "ann" : "");
    } catch (const EndOfInput&) {
    }
    std::vector<std::string> replies = text::split(sandbox().console.take_output(), PROMPT);
    replies.erase(replies.begin());
    return replies;
  }

  /// Verdicts on the graph that are not a failure to rate.
  std::int64_t recorded() const { return graph_->count("(m:ManifoldPoint) WHERE m.verdict <> 'TRANSDUCER_ERROR'"); }

  std::optional<Graph> graph_;
  std::size_t conversation_calls_ = 0;
  std::vector<std::string> answers_;
};

/// A person's conversation from a situation to its maxim, whose rating is `rating`.
std::vector<std::pair<std::string, Reply>> a_persons_conversation(Reply rating) {
  using namespace script;
  return {{"Classify this input into exactly one word", "INTENT"},
          {"logical clarification step", MAXIM},
          {"simulating the universalization", FINDING},
          {ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}}},
          {RATING, std::move(rating)}};
}

TEST_F(TerminalConversation, APersonsNeverGivesAFalseVerdictAndGoesOn) {
  using namespace script;
  rerun_with_each_call_broken(
      {
          .rules = a_persons_conversation(rated({"ROOT_JUSTICE"}, "NEUTRAL")),
          .otherwise = "Tell me more about that, please.",
          .inputs = {"Should I break my promise to my sister?", "It has become very costly to keep.", "yes",
                     "Please go on with it.", "Should I tell her about it?"},
          .verdict = "APPROVED",
          .retry = fmt::format("/test {}", MAXIM),
          .rating_prompts = {RATING},
      },
      Track::INDIVIDUAL, {"n", "n", "n"});  // not recorded, not gone through together, not committed
}

TEST_F(TerminalConversation, APersonsVetoIsNeverFalseAndGoesOn) {
  using namespace script;
  rerun_with_each_call_broken(
      {
          .rules = a_persons_conversation(ruinous()),
          .otherwise = "Tell me more about that, please.",
          .inputs = {"Should I break my promise to my sister?", "It has become very costly to keep.", "yes",
                     "Please go on with it.", "What else could I do?", "Should I tell her about it?"},
          .verdict = "HARD_VETO",
          .retry = fmt::format("/test {}", MAXIM),
          .rating_prompts = {RATING},
      },
      Track::INDIVIDUAL, {"n", "n", "n"});
}

TEST_F(TerminalConversation, AMembersNeverGivesAFalseVerdictAndGoesOn) {
  using namespace script;
  rerun_with_each_call_broken(
      {
          .rules = {{"Classify this input into exactly one word", "INTENT"},
                    {ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}}},
                    {RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL")}},
          .otherwise = "Tell me more about that, please.",
          .inputs = {"Should I make the team work nights?", "Only when the orders are late.", "yes",
                     "Let us think again."},
          .verdict = "COEXISTS",
          .retry = fmt::format("/test rights {}", RULE),
          .rating_prompts = {RATING},
      },
      Track::ORGANIZATION);
}

}  // namespace
}  // namespace orrivane::test::failing_model
