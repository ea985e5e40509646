#include "engine/socratic/answer.h"

#include <vector>

#include <gmock/gmock.h>

#include "tests/engine/socratic/answer_cases.h"

namespace orrivane {
namespace {

constexpr std::array EVERYTHING_AWAITED{Awaiting::RULE_CONFIRMATION, Awaiting::RATIFICATION,   Awaiting::RATING_AGAIN,
                                        Awaiting::PREMISE,           Awaiting::OPTIONS_GIVEN,  Awaiting::REASONS,
                                        Awaiting::WRAP_UP,           Awaiting::READY,          Awaiting::SEND,
                                        Awaiting::RECONSTRUCTION,    Awaiting::SEARCH_CONSENT, Awaiting::GRAPH_OFFER,
                                        Awaiting::YES_OR_NO};

TEST(Answer, ReadsEachLineAlikeWhateverWaits) {
  for (const Awaiting awaiting : EVERYTHING_AWAITED) {
    for (const auto& [said, kind] : test::ANSWERS) {
      EXPECT_EQ(read_answer(said, awaiting), kind) << said << " at the " << name_of(awaiting);
    }
  }
}

TEST(Answer, HearsTheWordsThatAQuestionGivesItsOwnAnswersOnlyThere) {
  using enum Awaiting;
  struct Case {
    const char* said;
    std::vector<Awaiting> consent_at;
  };
  for (const auto& [said, consent_at] : {
           Case{"again", {RATING_AGAIN}},
           Case{"Please rate it again.", {RATING_AGAIN}},
           Case{"ready", {RULE_CONFIRMATION, RATING_AGAIN, OPTIONS_GIVEN, READY}},
           Case{"That’s all, let's begin", {OPTIONS_GIVEN}},
           Case{"Settle it.", {PREMISE}},
           Case{"I think so", {RATIFICATION, PREMISE}},
           Case{"No further.", {RATIFICATION}},
           Case{"Run the analysis", {RULE_CONFIRMATION, RATING_AGAIN, READY}},
           Case{"submit", {RULE_CONFIRMATION, RATING_AGAIN}},
           Case{"Add it, please.", {GRAPH_OFFER}},
           Case{"I'd like that", {GRAPH_OFFER}},
           Case{"Please.", {GRAPH_OFFER}},
       }) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      EXPECT_EQ(read_answer(said, awaiting) == Answer::CONSENT, std::ranges::count(consent_at, awaiting) == 1)
          << said << " at the " << name_of(awaiting);
    }
  }
}

TEST(Answer, HearsTheWordsOfRefusalThatAQuestionGivesItsOwnAnswersOnlyThere) {
  for (const char* said : {"Maybe later.", "Pass", "leave it", "Not interested"}) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      EXPECT_EQ(read_answer(said, awaiting) == Answer::REFUSAL, awaiting == Awaiting::GRAPH_OFFER)
          << said << " at the " << name_of(awaiting);
    }
  }
}

TEST(Answer, NeverTakesALineThatOpensWithAYesForAWordingOfItsOwn) {
  for (const char* said : {"Yes, staff may go home at ten.", "OK so managers shall ask first", "Sure, but not at night",
                           "Absolutely, and the rota must say so.", "Yes, why not?"}) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      EXPECT_EQ(read_answer(said, awaiting), Answer::NOT_SURE) << said << " at the " << name_of(awaiting);
    }
  }
}

TEST(Answer, TellsAWordingFromTheWordsAroundAYes) {
  for (const char* said : {"Start my own studio", "Take the job in Berlin", "Nights only in winter.",
                           "They have a right to sleep.", "One ought not lie", "Do staff rest enough"}) {
    const Answer heard = read_answer(said, Awaiting::OPTIONS_GIVEN);
    EXPECT_TRUE(heard == Answer::NEW_WORDING || heard == Answer::QUESTION) << said;
    EXPECT_NE(read_answer(said, Awaiting::RATIFICATION), Answer::CONSENT) << said;
  }
  for (const char* said :
       {"Do it.", "Let's go", "I don't think so", "not yet", "Wait.", "n", "Y", "Go ahead, please."}) {
    EXPECT_THAT(read_answer(said, Awaiting::READY), testing::AnyOf(Answer::CONSENT, Answer::REFUSAL)) << said;
  }
}

}  // namespace
}  // namespace orrivane
