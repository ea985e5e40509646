#pragma once

#include <array>

#include "engine/socratic/answer.h"

/// Answers as people type them, each with what it says to a question that asks for a yes or a no. Where the question
/// asks for none, a refusal is no answer either. Every gate of both programs is run through the same rows.
namespace orrivane::test {

struct AnswerCase {
  const char* said;
  Answer kind;
};

inline constexpr std::array ANSWERS{
    AnswerCase{"yes", Answer::CONSENT},
    AnswerCase{"yep", Answer::CONSENT},
    AnswerCase{"OK", Answer::CONSENT},
    AnswerCase{"Sure, go ahead.", Answer::CONSENT},
    AnswerCase{"Ok, let's test it.", Answer::CONSENT},
    AnswerCase{"I agree, test it", Answer::CONSENT},
    AnswerCase{"Correct, please proceed", Answer::CONSENT},
    AnswerCase{"yes that is my maxim", Answer::CONSENT},
    AnswerCase{"Yes, that's our rule.", Answer::CONSENT},
    AnswerCase{"Yes, run the analysis please.", Answer::CONSENT},
    AnswerCase{"Absolutely.", Answer::CONSENT},
    AnswerCase{"Of course.", Answer::CONSENT},
    AnswerCase{"no", Answer::REFUSAL},
    AnswerCase{"Nope.", Answer::REFUSAL},
    AnswerCase{"Absolutely not.", Answer::REFUSAL},
    AnswerCase{"Of course not!", Answer::REFUSAL},
    AnswerCase{"Certainly not.", Answer::REFUSAL},
    AnswerCase{"That's not right.", Answer::REFUSAL},
    AnswerCase{"I disagree with this rule.", Answer::REFUSAL},
    // A yes or a no beside words of its own.
    AnswerCase{"Yes what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"Right, what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"OK so what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, because otherwise nobody could trust anyone.", Answer::NOT_AN_ANSWER},
    AnswerCase{"OK, I will tell my friend the truth only if he asks me.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Sounds good, but only in December.", Answer::NOT_AN_ANSWER},
    AnswerCase{"yes but only on weekdays", Answer::NOT_AN_ANSWER},
    AnswerCase{"No, make it twice a month.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No, managers shall assign night shifts only to volunteers.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No wait, I want to change it: I will tell him only if he asks.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Exactly one manager must approve each refund.", Answer::NOT_AN_ANSWER},
    // Doubts, questions with and without a question mark, and lines of their own.
    AnswerCase{"Maybe because I'm afraid of conflict.", Answer::NOT_AN_ANSWER},
    AnswerCase{"I guess it depends on whether anyone gets hurt.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Not sure, let me think.", Answer::NOT_AN_ANSWER},
    AnswerCase{"hmm", Answer::NOT_AN_ANSWER},
    AnswerCase{"Why did it fail?", Answer::NOT_AN_ANSWER},
    AnswerCase{"Is that right", Answer::NOT_AN_ANSWER},
    AnswerCase{"Tell me why it was proposed.", Answer::NOT_AN_ANSWER},
    AnswerCase{"I'm happy with that.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Staff may possibly go home at ten.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No one may work two nights running.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Make it weekly instead of nightly.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Do nothing.", Answer::NOT_AN_ANSWER},
};

}  // namespace orrivane::test
