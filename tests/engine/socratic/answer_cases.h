#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "engine/socratic/answer.h"

/// Answers as people type them, each with what it says to a question that asks for a yes or a no. Every gate of both
/// programs is run through the same rows: `heard_at` gives what a row is at each.
namespace orrivane::test {

struct AnswerCase {
  const char* said;
  Answer kind;
  /// The one gate whose own answers make the row something else there, and what.
  std::optional<Awaiting> own_at = std::nullopt;
  Answer own_kind = Answer::NOT_AN_ANSWER;
};

inline constexpr std::array ANSWERS{
    AnswerCase{"yes", Answer::CONSENT},
    AnswerCase{"yep", Answer::CONSENT},
    AnswerCase{"OK", Answer::CONSENT},
    AnswerCase{"Yes.", Answer::CONSENT},
    AnswerCase{"Yes please", Answer::CONSENT},
    AnswerCase{"Sure, go ahead.", Answer::CONSENT},
    AnswerCase{"Ok, let's test it.", Answer::CONSENT},
    AnswerCase{"I agree, go ahead", Answer::CONSENT},
    AnswerCase{"Correct, please proceed", Answer::CONSENT},
    AnswerCase{"Yes, that's what I mean.", Answer::CONSENT},
    AnswerCase{"Absolutely.", Answer::CONSENT},
    AnswerCase{"Of course.", Answer::CONSENT},
    AnswerCase{"Exactly — sounds good, thanks!", Answer::CONSENT},
    AnswerCase{"That’s right.", Answer::CONSENT},
    AnswerCase{"👍", Answer::CONSENT},
    AnswerCase{"no", Answer::REFUSAL},
    AnswerCase{"Nope.", Answer::REFUSAL},
    AnswerCase{"No thanks.", Answer::REFUSAL},
    AnswerCase{"Absolutely not.", Answer::REFUSAL},
    AnswerCase{"Of course not!", Answer::REFUSAL},
    AnswerCase{"Nope, not at all.", Answer::REFUSAL},
    AnswerCase{"That's not right.", Answer::REFUSAL},
    // Cancels, heard where a question asks for a yes or a no.
    AnswerCase{"Stop.", Answer::CANCEL},
    AnswerCase{"Cancel.", Answer::CANCEL},
    AnswerCase{"No, cancel.", Answer::CANCEL},
    AnswerCase{"Never mind.", Answer::CANCEL},
    // Corrections, which ask for the opposite of a yes.
    AnswerCase{"I want to correct it", Answer::NOT_AN_ANSWER},
    AnswerCase{"Correct it.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Correct the wording.", Answer::NOT_AN_ANSWER},
    AnswerCase{"correct me", Answer::NOT_AN_ANSWER, Awaiting::REASONS, Answer::REFUSAL},
    AnswerCase{"OK, let me check.", Answer::NOT_AN_ANSWER},
    // Irony, emoji, and a yes beside a no.
    AnswerCase{"Sure, you would say that.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Great, just great.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yeah right.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes 👎", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, no.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, go on.", Answer::NOT_AN_ANSWER},
    // A yes or a no beside words of its own.
    AnswerCase{"Yes what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"Right, what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"OK so what do you mean", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes — why do you ask?", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, if nobody objects.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, because otherwise nobody could trust anyone.", Answer::NOT_AN_ANSWER},
    AnswerCase{"OK, I will tell my friend the truth only if he asks me.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Sounds good, but only in December.", Answer::NOT_AN_ANSWER},
    AnswerCase{"yes but only on weekdays", Answer::NOT_AN_ANSWER},
    AnswerCase{"No, make it twice a month.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No, managers shall assign night shifts only to volunteers.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No wait, I want to change it: I will tell him only if he asks.", Answer::NOT_AN_ANSWER},
    AnswerCase{"I disagree with this rule.", Answer::NOT_AN_ANSWER},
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
    // Plain forms, irony with and without its commas, and courtesies beside a listed answer.
    AnswerCase{"Sounds right to me.", Answer::CONSENT},
    AnswerCase{"Sure thing.", Answer::CONSENT},
    AnswerCase{"No, please.", Answer::REFUSAL},
    AnswerCase{"Yeah, right.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Oh, sure.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Sure, sure.", Answer::NOT_AN_ANSWER},
    AnswerCase{"yeah yeah", Answer::NOT_AN_ANSWER},
    AnswerCase{"Right, right.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Skip, please.", Answer::NOT_AN_ANSWER, Awaiting::GRAPH_OFFER, Answer::REFUSAL},
    AnswerCase{"Not now.", Answer::NOT_AN_ANSWER, Awaiting::GRAPH_OFFER, Answer::REFUSAL},
    // Lines of answers that disagree, or that answer another gate: no answer here, and never content.
    AnswerCase{"Yes; no.", Answer::NOT_AN_ANSWER},
    AnswerCase{"No, yes.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, that's all.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Okay, let's begin.", Answer::NOT_AN_ANSWER},
    AnswerCase{"Yes, that's it.", Answer::CONSENT, Awaiting::OPTIONS_GIVEN, Answer::NOT_AN_ANSWER},
    AnswerCase{"Test it again", Answer::NOT_AN_ANSWER, Awaiting::RATING_AGAIN, Answer::CONSENT},
    AnswerCase{"Yes, but only on weekdays.", Answer::NOT_AN_ANSWER},
};

/// Lines that speak to the program: listed words with and without their closing full stop, lines of answers,
/// requests about the dialogue and hedges, and lines made only of the dialogue's own words however they are put. None
/// is ever content at any gate.
inline constexpr std::array SPEAKS_TO_THE_PROGRAM{"Try it once more.",
                                                  "Let's run it again.",
                                                  "Let me think.",
                                                  "Please do.",
                                                  "Hang on.",
                                                  "Hmm.",
                                                  "Undo that.",
                                                  "Continue.",
                                                  "Hmm, okay?",
                                                  "Can you explain?",
                                                  "Done.",
                                                  "done",
                                                  "Exit.",
                                                  "Wait.",
                                                  "wait",
                                                  "Don't.",
                                                  "Stop.",
                                                  "Next.",
                                                  "Go on.",
                                                  "Do it.",
                                                  "Try it again.",
                                                  "Maybe.",
                                                  "I guess so.",
                                                  "I think so.",
                                                  "OK, ready.",
                                                  "Yes, maybe.",
                                                  "Hold on.",
                                                  "Run the test again.",
                                                  "run the test again",
                                                  "Not now.",
                                                  "Yes please test it"};

/// Lines of content that open with a listed word, or are a word that only another gate lists: content at every gate
/// that takes content.
inline constexpr std::array CONTENT_LINES{"No one works two nights running.", "Yes men get promoted.",
                                          "OK Corral rules apply.", "Stop serving drinks after ten."};

/// What a row is at `awaiting`: a question that asks for no yes or no hears no refusal and no cancel, and "Any more
/// options?" hears a yes as more to come and a no as the end of the list.
inline Answer heard_at(const AnswerCase& row, Awaiting awaiting) {
  if (row.own_at == awaiting) return row.own_kind;
  switch (answer_lists().gates.at(static_cast<std::size_t>(awaiting)).ordinary) {
    case Ordinary::YES_ONLY:
      return row.kind == Answer::CONSENT ? Answer::CONSENT : Answer::NOT_AN_ANSWER;
    case Ordinary::YES_AND_NO:
      return row.kind;
    case Ordinary::REVERSED:
      if (row.kind == Answer::CONSENT) return Answer::REFUSAL;
      return row.kind == Answer::REFUSAL ? Answer::CONSENT : row.kind;
  }
  return row.kind;
}

/// Each row's line with what it is at `awaiting`.
inline std::vector<std::pair<const char*, Answer>> answers_at(Awaiting awaiting) {
  std::vector<std::pair<const char*, Answer>> rows;
  for (const AnswerCase& row : ANSWERS) rows.emplace_back(row.said, heard_at(row, awaiting));
  return rows;
}

}  // namespace orrivane::test
