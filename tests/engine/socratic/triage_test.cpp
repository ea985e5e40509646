#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/socratic/casual.h"
#include "engine/socratic/classification.h"
#include "engine/socratic/phrases.h"
#include "engine/socratic/structural_intent.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::Not;
using Texts = std::vector<std::string>;

TEST(PhraseList, AffirmsOnlyWholeWordsThatTheirClauseDoesNotDeny) {
  const PhraseList phrases{"yes", "right", "correct", "fair", "test it", "that captures it"};
  for (const auto* said : {"YES", "Yes, one ought not lie", "No, that captures it", "I can't object; right", "_yes_",
                           "not fair\nbut correct", "that's right and not wrong", "a knot is right"}) {
    EXPECT_TRUE(phrases.affirmed_in(said)) << said;
  }
  for (const auto* said : {"", "eyes", "incorrect", "unfair", "yesé", "yes2", "that's not right", "don't test it",
                           "Don’t test it", "I cannot say it is fair or correct", "never right, not fair"}) {
    EXPECT_FALSE(phrases.affirmed_in(said)) << said;
  }
  EXPECT_TRUE(phrases.found_in("not right"));
}

TEST(Classification, PatternsDecideInOrderWithoutAModel) {
  using enum UtteranceType;
  struct Case {
    const char* said;
    UtteranceType type;
    double confidence;
    const char* reasoning;
    Texts concepts = {};
  };
  const std::vector<Case> cases{
      {"Should I add a node for my mother?", STRUCTURAL, 0.95, R"(pattern 'add\s+(?:a\s+)?node')"},
      {"Please add Honesty to the graph and link it to Justice",
       STRUCTURAL,
       0.95,
       "graph'",
       {"honesty to the graph and link it"}},
      {"Let's start a new project called Community Garden",
       PROJECT_INITIATION,
       0.95,
       "Metabolic",
       {"community garden"}},
      {"Start a new project.", PROJECT_INITIATION, 0.95, "Metabolic"},
      {"I heard that the mill is closing, should I quit?",
       EPISTEMIC_FACTUAL_CLAIM,
       0.9,
       "Truth-claim",
       {"that the mill is closing"}},
      {"She said I should lie. Should I?", EPISTEMIC_FACTUAL_CLAIM, 0.9, "Truth-claim", {"unspecified claim"}},
      {"What is the time?", CASUAL, 0.85, "request (score: 1) - routes to casual"},
      {"What is the weather like today, please?", CASUAL, 0.85, "request (score: 1) - routes to casual"},
      {"Should I tell my boss? What is the right thing?", MORAL, 0.25, "(score: 1.00)"},
      {"Run the CI test on this maxim", MORAL, 0.5, "(score: 2.00)"},
      {"We are facing a drought", MORAL, 0.25, "(score: 1.00)"},
      {"Is it wrong to lie? Is it okay to break a duty? Must I keep my obligation?", MORAL, 0.9,
       "(score: 4.00) via pattern"},
      {"Which theory should I adopt, and what's the evidence for it?", EPISTEMIC, 0.75, "Committal epistemic"},
      {"Help me understand duty", EPISTEMIC, 0.25, "Exploratory epistemic"},
      {"Help me devise it; help me understand it", EPISTEMIC, 0.5, "Exploratory epistemic"},
  };
  const test::ScriptedProvider provider;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.said);
    const UtteranceClassification result = classify_utterance_type(each.said);
    EXPECT_EQ(result.classification, each.type);
    EXPECT_EQ(result.confidence, each.confidence);
    EXPECT_THAT(result.reasoning, HasSubstr(each.reasoning));
    EXPECT_EQ(result.extracted_concepts, each.concepts);
  }
  EXPECT_TRUE(provider.requests().empty());
}

TEST(Classification, TheModelVotesWhenNoPatternFindsAnything) {
  test::ScriptedProvider provider;
  provider.queue("```json\n{\"type\": \"MORAL\", \"confidence\": 0.8}\n```",
                 Json{{"type", "EPISTEMIC_COMMITTAL"}, {"confidence", 0.5}},
                 Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", -1}});

  EXPECT_EQ(classify_utterance_type("Hello THERE").reasoning, "Moral decision-making detected (score: 2.40) via LLM");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\n\nInput: Hello THERE\n\n"));
  EXPECT_THAT(test::printed(), HasSubstr("[ROUTING]: LIGHT"));
  const UtteranceClassification committal = classify_utterance_type("hello");
  EXPECT_EQ(committal.epistemic_tier, EpistemicTier::COMMITTAL);
  EXPECT_EQ(committal.confidence, 0.375);
  EXPECT_EQ(classify_utterance_type("hello").classification, UtteranceType::CASUAL);
}

TEST(Classification, ARequestForFactsInALineThatIsNotSmallTalkAsAWholeGoesToTheVote) {
  test::ScriptedProvider provider;
  provider.queue(Json{{"type", "MORAL"}, {"confidence", 0.8}},
                 Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.5}},
                 Json{{"type", "CASUAL"}, {"confidence", 0.9}}, test::Reply::failure());
  const UtteranceClassification fair =
      classify_utterance_type("What is fair when my sister asks me for money every day?");
  EXPECT_EQ(fair.classification, UtteranceType::MORAL);
  EXPECT_EQ(fair.reasoning, "Moral decision-making detected (score: 2.40) via LLM");
  EXPECT_EQ(classify_utterance_type("Tell me about loyalty to a friend who cheats.").epistemic_tier,
            EpistemicTier::EXPLORATORY);
  for (int vote = 0; vote < 2; ++vote) {
    const UtteranceClassification capital = classify_utterance_type("What is the capital of France?");
    EXPECT_EQ(capital.classification, UtteranceType::CASUAL);
    EXPECT_EQ(capital.confidence, 0.85);
    EXPECT_EQ(capital.reasoning, "Factual information request (score: 1) - routes to casual");
  }
  EXPECT_EQ(provider.requests().size(), 4U);
}

TEST(Classification, AnUnusableVoteLeavesTheTalkCasualAndIsToldOnlyToWhoeverDebugs) {
  test::ScriptedProvider provider;
  for (const bool debugging : {false, true}) {
    test::sandbox().configure("ORRIVANE_DEBUG", debugging);
    for (const auto& reply : std::vector<test::Reply>{test::Reply::failure(), "[1]", "{}", "no idea",
                                                      R"({"type": "MORAL", "confidence": null})"}) {
      provider.queue(reply);
      const UtteranceClassification result = classify_utterance_type("hello");
      EXPECT_EQ(result.classification, UtteranceType::CASUAL);
      EXPECT_EQ(result.confidence, 0.5);
      const std::string printed = test::sandbox().console.take_output();
      EXPECT_EQ(printed.find("[CLASSIFICATION LLM ERROR]: ") != std::string::npos, debugging) << printed;
    }
  }
}

TEST(Classification, AVoteThatCannotBeReadOnALineThatIsNotSmallTalkSendsItToTheMoralDialogue) {
  test::ScriptedProvider provider;
  constexpr auto LINE = "My brother asked me to lie to his wife about where he was on Friday, and I promised him.";
  for (const test::Reply& reply :
       std::vector<test::Reply>{test::Reply::failure(), "no idea", R"({"type": "Moral-ish", "confidence": 0.9})",
                                R"({"type": "MORAL or CASUAL", "confidence": 0.9})"}) {
    provider.queue(reply);
    const UtteranceClassification result = classify_utterance_type(LINE);
    EXPECT_EQ(result.classification, UtteranceType::MORAL);
    EXPECT_EQ(result.reasoning, "The model's vote could not be read, so the line goes to the moral dialogue");
  }
  provider.queue(R"({"type": "CASUAL.", "confidence": 0.9})");
  EXPECT_EQ(classify_utterance_type(LINE).classification, UtteranceType::CASUAL) << "a vote read is a vote";
}

TEST(StructuralIntent, WeighsItsSignalsAndCollectsNames) {
  struct Case {
    const char* said;
    double confidence;
    bool structural;
    Texts entities = {};
  };
  for (const Case& each : std::vector<Case>{
           {"Please add a node for honesty", 1.0, true},
           {"I want to track my running in the graph", 0.95, true},
           {"I care about my garden", 0.25, false},
           {"Let us build a node named Family Time, please", 0.9, true, {"family time"}},
           {"call it \"Family Time\"", 0.2, false, {"Family Time", "family time"}},
           {"the graph of \"  \"", 0.5, true},
       }) {
    SCOPED_TRACE(each.said);
    const StructuralIntentResult result = detect_structural_intent_naturally(each.said);
    EXPECT_DOUBLE_EQ(result.confidence, each.confidence);
    EXPECT_EQ(result.is_structural, each.structural);
    EXPECT_EQ(result.entities, each.entities);
  }
}

TEST(CasualReply, OnlyALineThatAsksForTheTimeOrTheDateGetsTheClock) {
  test::ScriptedProvider provider;
  provider.otherwise("Gladly.");
  for (const auto* said :
       {"What TIME is it?", "what's the time", "What is the date today?", "What day is it?",
        "Do you know what time it is?", "time?", "What’s today’s date?", "Hey, what time is it now"}) {
    EXPECT_THAT(
        generate_casual_response(said),
        testing::ContainsRegex("^It is currently [0-9]{2}:[0-9]{2} on [A-Za-z]+day, [A-Za-z]+ [0-9]{2}, [0-9]{4}"))
        << said;
  }
  EXPECT_TRUE(provider.requests().empty());
  for (const auto* said : {"Can you update me?", "I had a nice birthday", "sometimes I wonder", "I had a hard day",
                           "What is fair when my sister asks me for money every day?", "Is it time to quit my job?",
                           "I have no time for my family.", "Today I lied to my boss.",
                           "What date should I set for the wedding?", "What time should I tell him I will be home?"}) {
    EXPECT_EQ(generate_casual_response(said), "Gladly.") << said;
  }
  EXPECT_THAT(test::printed(), Not(HasSubstr("COUNSEL")));

  generate_casual_response("Hello", "Keeps bees.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("orient your answer):\nKeeps bees.\n\nImportant:"));
  EXPECT_THAT(provider.last_prompt(), testing::EndsWith("would.\n\n\nUser: Hello\nAssistant:"));
  EXPECT_THAT(test::printed(), HasSubstr("[ROUTING]: COUNSEL"));
}

TEST(CasualReply, GuardsWhatTheModelSays) {
  test::ScriptedProvider provider;
  for (const auto& [reply, shown] : std::vector<std::pair<test::Reply, std::string>>{
           {"Sure!\nUser: and then", "Sure!"},
           {"System: hello", said_in_place({"reply", "Could you tell me more about that?"})},
           {test::Reply::failure(), said_in_place({"reply", "Could you tell me more about that?"})},
           {"I'm not sure.",
            "I'd like to help, but I need more context. Could you tell me more about what you're trying to "
            "accomplish?"},
           {"I don't know the exact figures", "I don't know the exact figures"},
       }) {
    provider.queue(reply);
    EXPECT_EQ(generate_casual_response("Hello"), shown);
  }
}

}  // namespace
}  // namespace orrivane
