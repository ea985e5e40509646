#pragma once

#include <array>

#include "engine/socratic/answer.h"

/// Answers as people type them, each with what it says to whatever waits on the table. Every gate of both programs
/// is run through the same rows.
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
    AnswerCase{"Yes, that’s what I mean.", Answer::CONSENT},
    AnswerCase{"Yes, that captures my view.", Answer::CONSENT},
    AnswerCase{"Yes, run the analysis please.", Answer::CONSENT},
    AnswerCase{"Absolutely.", Answer::CONSENT},
    AnswerCase{"Of course.", Answer::CONSENT},
    AnswerCase{"Definitely.", Answer::CONSENT},
    AnswerCase{"no", Answer::REFUSAL},
    AnswerCase{"No, make it twice a month.", Answer::REFUSAL},
    AnswerCase{"That's not right.", Answer::REFUSAL},
    AnswerCase{"Why did it fail?", Answer::QUESTION},
    AnswerCase{"What does that mean?", Answer::QUESTION},
    AnswerCase{"Is that right?", Answer::QUESTION},
    AnswerCase{"Staff may go home at ten.", Answer::NEW_WORDING},
    AnswerCase{"No one may work two nights running.", Answer::NEW_WORDING},
    AnswerCase{"yes but only on weekdays", Answer::NOT_SURE},
    AnswerCase{"Yes, that's fine, though maybe weekly?", Answer::NOT_SURE},
    AnswerCase{"hmm", Answer::NOT_SURE},
    AnswerCase{"I'm not sure.", Answer::NOT_SURE},
};

}  // namespace orrivane::test
