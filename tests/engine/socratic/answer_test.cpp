/*
 * Checks how a typed line is heard, from its split into parts and words up to what a gate makes of
 * it. The lower checks ask read_answer what a line is at an Awaiting value and may_be_content
 * whether it may stand as content there. The upper ones call hear with an AnswerGate; a row of
 * gate_table ties the two together through its optional answers field, and holds the gate's own
 * words and the road for a line that is no answer. Many expectations are worked out from these
 * tables, and the guide is compared with them, so they have to change together.
 */
#include "engine/socratic/answer.h"

#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "engine/socratic/phrases.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"

namespace orrivane {
namespace {

// Has to name each awaited thing exactly once. A missing one fails the size check against the
// gates, and a repeated one would also make std::ranges::count give 2 for "That's it.", where the
// test of a question's own answers expects 1. The order here does not matter, because lookups go
// by the enum's value and not by the position in this array.
constexpr std::array EVERYTHING_AWAITED{Awaiting::RULE_CONFIRMATION, Awaiting::RATIFICATION,   Awaiting::RATING_AGAIN,
                                        Awaiting::PREMISE,           Awaiting::OPTIONS_GIVEN,  Awaiting::REASONS,
                                        Awaiting::WRAP_UP,           Awaiting::READY,          Awaiting::SEND,
                                        Awaiting::RECONSTRUCTION,    Awaiting::SEARCH_CONSENT, Awaiting::GRAPH_OFFER,
                                        Awaiting::YES_OR_NO};

// The expected answer is worked out for each pair of row and gate. "Not now." is a refusal at
// GRAPH_OFFER through the row's own_at, which heard_at looks at before the gate's ordinary
// answers, and is no answer at the other gates. A new gate with words of its own therefore breaks
// rows here until they say what they are at it.
TEST(Answer, ReadsEachLineAlikeWhateverWaits) {
  for (const Awaiting awaiting : EVERYTHING_AWAITED) {
    for (const test::AnswerCase& row : test::ANSWERS) {
      EXPECT_EQ(read_answer(row.said, awaiting), test::heard_at(row, awaiting))
          << row.said << " at the " << name_of(awaiting);
    }
  }
}

// The gates are looked up by casting an Awaiting to an index, here and in heard_at. A list out of
// place would not fail there; it would quietly lend one gate the answers of another, so the order
// is pinned by comparing each entry's own "at" with the value that found it.
TEST(Answer, KeepsOneListForEachGateInTheOrderOfWhatWaits) {
  ASSERT_EQ(answer_lists().gates.size(), EVERYTHING_AWAITED.size());
  for (const Awaiting awaiting : EVERYTHING_AWAITED)
    EXPECT_EQ(answer_lists().gates.at(static_cast<std::size_t>(awaiting)).at, awaiting) << name_of(awaiting);
}

// Looks for each word between backticks, so that a short word such as "no" is not found merely
// inside the guide's prose. A word added to a list has to be added to the guide in the same form.
TEST(Answer, TheGuidePrintsEveryAnswerThatIsHeard) {
  const std::string guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md").value();
  const AnswerLists& lists = answer_lists();
  std::vector<AnswerWords> all{lists.consent, lists.refusal,  lists.cancel, lists.courtesy,
                               lists.irony,   lists.requests, lists.hedges};
  for (const GateAnswers& gate : lists.gates) all.insert(all.end(), {gate.consent, gate.refusal});
  for (const AnswerWords& words : all) {
    for (const std::string_view word : words) EXPECT_TRUE(text::contains(guide, fmt::format("`{}`", word))) << word;
  }
}

TEST(Answer, TheGuidePrintsTheTableOfGates) {
  const std::string guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md").value();
  // The table must stand in the guide exactly as gate_table_markdown prints it, line breaks and
  // spacing included.
  EXPECT_TRUE(text::contains(guide, gate_table_markdown())) << gate_table_markdown();
  // Fails with the name of the one gate that is absent, where the check above can only print the
  // whole table.
  for (const GateRow& gate : gate_table()) EXPECT_TRUE(text::contains(guide, gate.name)) << gate.name;
}

TEST(Answer, HearsNothingInALineWithNothingInIt) {
  for (const char* said : {"", "   ", "...", "please", "Thanks!"}) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      // At the graph offer a lone "please" is a consent of the gate's own. At the other gates a
      // courtesy by itself answers nothing, and "Thanks!" answers nothing at the graph offer
      // either.
      if (awaiting == Awaiting::GRAPH_OFFER && text::lower(said) == "please") continue;
      EXPECT_EQ(read_answer(said, awaiting), Answer::NOT_AN_ANSWER) << "“" << said << "” at " << name_of(awaiting);
    }
  }
}

TEST(Answer, HearsTheWordsThatAQuestionGivesItsOwnAnswersOnlyThere) {
  using enum Awaiting;
  struct Case {
    const char* said;
    Answer kind;
    // The gates where the line is heard as "kind". Each is listed once, since the check below
    // counts for exactly 1.
    std::vector<Awaiting> at;
  };
  // A line joined from two answers can be heard at fewer gates than its parts. "ready" alone is a
  // consent at OPTIONS_GIVEN, where it ends the list, but "OK" there means that more options
  // follow, so "OK, ready." contradicts itself and OPTIONS_GIVEN is not among its gates.
  for (const auto& [said, kind, at] : {
           Case{"again", Answer::CONSENT, {RATING_AGAIN}},
           Case{"Please rate it again.", Answer::CONSENT, {RATING_AGAIN}},
           Case{"ready", Answer::CONSENT, {RULE_CONFIRMATION, RATING_AGAIN, OPTIONS_GIVEN, READY}},
           Case{"That’s all, let's begin", Answer::CONSENT, {OPTIONS_GIVEN}},
           Case{"Settle it.", Answer::CONSENT, {PREMISE}},
           Case{"I think so", Answer::CONSENT, {RULE_CONFIRMATION, RATIFICATION, RATING_AGAIN, PREMISE}},
           Case{"Run the analysis", Answer::CONSENT, {RULE_CONFIRMATION, READY}},
           Case{"submit", Answer::CONSENT, {RULE_CONFIRMATION, RATING_AGAIN, READY}},
           Case{"test it", Answer::CONSENT, {RULE_CONFIRMATION, RATIFICATION, RATING_AGAIN, READY, RECONSTRUCTION}},
           Case{"yes that is my maxim", Answer::CONSENT, {RULE_CONFIRMATION, RATIFICATION, RATING_AGAIN}},
           Case{"Yeah, test that one.",
                Answer::CONSENT,
                {RULE_CONFIRMATION, RATIFICATION, RATING_AGAIN, READY, RECONSTRUCTION}},
           Case{"OK, ready.", Answer::CONSENT, {RULE_CONFIRMATION, RATING_AGAIN, READY}},
           Case{"Yes, that's our rule.", Answer::CONSENT, {RULE_CONFIRMATION, READY}},
           Case{"Yes, run the analysis please.", Answer::CONSENT, {RULE_CONFIRMATION, READY}},
           Case{"No more.", Answer::CONSENT, {OPTIONS_GIVEN}},
           Case{"Thats all", Answer::CONSENT, {OPTIONS_GIVEN}},
           Case{"Just two.", Answer::CONSENT, {OPTIONS_GIVEN}},
           Case{"Accurate.", Answer::CONSENT, {REASONS}},
           Case{"thats right", Answer::CONSENT, {REASONS}},
           Case{"Return to the moral evaluation.", Answer::CONSENT, {WRAP_UP}},
           Case{"That's it.", Answer::CONSENT, {EVERYTHING_AWAITED.begin(), EVERYTHING_AWAITED.end()}},
           Case{"Not yet.", Answer::REFUSAL, {OPTIONS_GIVEN, WRAP_UP, GRAPH_OFFER}},
           Case{"continue", Answer::CONSENT, {RATING_AGAIN, REASONS}},
           Case{"Go on.", Answer::REFUSAL, {WRAP_UP}},
           Case{"No, correct me.", Answer::REFUSAL, {REASONS}},
           Case{"That is the rule.", Answer::CONSENT, {RULE_CONFIRMATION, READY}},
           Case{"distill it", Answer::CONSENT, {WRAP_UP}},
           Case{"Please distill what we've found.", Answer::CONSENT, {WRAP_UP}},
           Case{"Add it, please.", Answer::CONSENT, {GRAPH_OFFER}},
           Case{"Yes, add it to my graph.", Answer::CONSENT, {GRAPH_OFFER}},
           Case{"I'd like that", Answer::CONSENT, {GRAPH_OFFER}},
           Case{"Please.", Answer::CONSENT, {GRAPH_OFFER}},
           Case{"Maybe later.", Answer::REFUSAL, {GRAPH_OFFER}},
           Case{"Pass", Answer::REFUSAL, {GRAPH_OFFER}},
           Case{"leave it", Answer::REFUSAL, {GRAPH_OFFER}},
           Case{"keep going", Answer::REFUSAL, {WRAP_UP}},
           Case{"Let's keep going, please.", Answer::REFUSAL, {WRAP_UP}},
       }) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      // Compares two truths, so it works both ways: the line must be "kind" at the listed gates
      // and must not be "kind" at the others. It does not say what the line is at those others.
      // "Go on." is a refusal at WRAP_UP only, and elsewhere it may be a consent or no answer.
      EXPECT_EQ(read_answer(said, awaiting) == kind, std::ranges::count(at, awaiting) == 1)
          << said << " at the " << name_of(awaiting);
    }
  }
}

// Holds in one direction only. Whatever is listed as consent for RATIFICATION must be one at
// RATING_AGAIN, so a phrase added to the first has to be heard at the second too. RATING_AGAIN may
// hear more: "again" is a consent there and not at RATIFICATION.
TEST(Answer, HearsAtARatingThatNeverCameWhatTheCandidatesGateHears) {
  for (const std::string_view said : answer_lists().gates.at(static_cast<std::size_t>(Awaiting::RATIFICATION)).consent)
    EXPECT_EQ(read_answer(said, Awaiting::RATING_AGAIN), Answer::CONSENT) << said;
}

TEST(Answer, TakesNoContentFromALineOfAnswers) {
  for (const char* said : {"OK, ready.", "Yes, that's all.", "Okay, let's begin.", "Yes, that's it.", "Yes; no.",
                           "No, yes.", "Yes, I think so.", "Test it again", "Do it.", "Not now.", "Skip, please.",
                           "Good enough.", "Sure thing.", "Sounds right to me.", "Yeah, right.", "Oh sure",
                           "Sure, sure, go ahead.", "Cancel.", "That captures it, thanks."}) {
    // Asked at two gates with different answers of their own, because a line of answers must be
    // kept out of the content even where it answers nothing. "Test it again" is a consent only at
    // RATING_AGAIN, yet it must not be taken as an option or a reconstruction.
    EXPECT_FALSE(may_be_content(said, Awaiting::OPTIONS_GIVEN)) << said;
    EXPECT_FALSE(may_be_content(said, Awaiting::RECONSTRUCTION)) << said;
  }
  // A yes or a no beside words of one's own is content: no single word makes a line anything else.
  for (const char* said :
       {"Yes — why do you ask?", "Yes, but only on weekdays.", "No, make it twice a month.",
        "Sure, lying is sometimes kind.", "Not yet, there is also moving abroad.", "Take the job in Berlin",
        "Stay put.", "Make it weekly instead of nightly.", "Members may swap their night shifts.",
        "No one works two nights running.", "Fine the supplier and move on.", "Right to privacy comes first."})
    EXPECT_TRUE(may_be_content(said, Awaiting::OPTIONS_GIVEN)) << said;
  // Being a line of answers is wider than being an answer at this gate. "Not now." answers only
  // the graph offer and "Thanks!" is no answer at all, but both are made of listed words and
  // nothing else.
  for (const char* said :
       {"OK, ready.", "Test it again", "Not now.", "Yeah right", "Please.", "Thanks!", "Good enough."})
    EXPECT_TRUE(is_a_line_of_answers(said, Awaiting::OPTIONS_GIVEN)) << said;
  // An empty line has no answers in it, and one part of a person's own is enough to make the
  // result false: "Thanks, that helps." opens with a courtesy and still fails.
  for (const char* said : {"", "Take the job in Berlin", "Yes, if nobody objects.", "Thanks, that helps."})
    EXPECT_FALSE(is_a_line_of_answers(said, Awaiting::OPTIONS_GIVEN)) << said;
}

TEST(Answer, ALineThatSpeaksToTheProgramIsNeverContentAndContentIsDecidedByTheGateThatWaits) {
  for (const Awaiting at : {Awaiting::OPTIONS_GIVEN, Awaiting::REASONS, Awaiting::RECONSTRUCTION,
                            Awaiting::RATING_AGAIN, Awaiting::YES_OR_NO}) {
    for (const char* said : test::SPEAKS_TO_THE_PROGRAM) {
      EXPECT_FALSE(may_be_content(said, at)) << said << " at " << name_of(at);
    }
    // These lines open with a listed word, as in "No one works two nights running.", so a reading
    // that stopped at the first word would lose them.
    for (const char* said : test::CONTENT_LINES) EXPECT_TRUE(may_be_content(said, at)) << said << " at " << name_of(at);
  }
  // A word that another gate lists alone is content where it is no answer; the gate that lists it hears it. One of
  // the dialogue's own verbs is content nowhere.
  for (const char* said : {"Accept", "Pass", "Submit", "Commit"})
    EXPECT_TRUE(may_be_content(said, Awaiting::OPTIONS_GIVEN)) << said;
  for (const char* said : {"Continue", "hmm"}) EXPECT_FALSE(may_be_content(said, Awaiting::OPTIONS_GIVEN)) << said;
  // The other side of the case above: the same word is no content at a gate that lists it.
  // "Accept" may be an option at OPTIONS_GIVEN but not a reconstruction at RECONSTRUCTION.
  EXPECT_FALSE(may_be_content("Accept.", Awaiting::RECONSTRUCTION));
  EXPECT_FALSE(may_be_content("Commit.", Awaiting::GRAPH_OFFER));
  // A closing full stop, case or a courtesy never changes what a listed word does.
  for (const char* said : {"Done.", "done", "DONE", "Done, thanks.", "done!"}) EXPECT_EQ(command_word(said), "done");
  EXPECT_EQ(command_word("skip."), "skip");
  // A command may be more than one word; it comes back in lower case and without its full stop.
  EXPECT_EQ(command_word("Approve all."), "approve all");
  // A courtesy is dropped, as in "Done, thanks.", but other words are not, so a line that goes on
  // to object does not run the command. Only "done" is ruled out here; what is returned instead is
  // left open.
  EXPECT_NE(command_word("Done, but wait."), "done");
  // The rule put to its proposer hears what the candidate's gate hears for itself; a courtesy needs no commas.
  for (const char* said : {"yes that is my maxim", "Yes, that's what I mean.", "Yes please test it"}) {
    EXPECT_EQ(read_answer(said, Awaiting::RULE_CONFIRMATION), Answer::CONSENT) << said;
    EXPECT_EQ(read_answer(said, Awaiting::RATIFICATION), Answer::CONSENT) << said;
  }
  EXPECT_EQ(read_answer("Run the test again.", Awaiting::RATING_AGAIN), Answer::CONSENT);
  EXPECT_EQ(read_answer("I guess so.", Awaiting::RATING_AGAIN), Answer::NOT_AN_ANSWER);
}

// "Please" is a consent of its own at the graph offer, so "No, please." could be read as a no and
// a yes that cancel each other out. It counts as consent only when it stands alone, and beside
// another part it is a mere courtesy. "Please, maybe." is then left with a hedge and answers
// nothing, and in "No, cancel, please." the cancel outweighs the no.
TEST(Answer, HearsACourtesyThatIsAGatesOwnConsentAsACourtesyBesideAnAnswer) {
  for (const auto& [said, kind] :
       std::vector<std::pair<const char*, Answer>>{{"No, please.", Answer::REFUSAL},
                                                   {"Skip, please.", Answer::REFUSAL},
                                                   {"Please, no.", Answer::REFUSAL},
                                                   {"Please.", Answer::CONSENT},
                                                   {"Yes, please.", Answer::CONSENT},
                                                   {"No, cancel, please.", Answer::CANCEL},
                                                   {"Please, maybe.", Answer::NOT_AN_ANSWER}})
    EXPECT_EQ(read_answer(said, Awaiting::GRAPH_OFFER), kind) << said;
}

// Expects no answer at all, which is stricter than no consent. At a gate with reversed answers a
// yes is a refusal, so "Yes, probably." must not slip through there as a refusal either. Several
// of the lines ask without a question mark, such as "Correct, when does it start".
TEST(Answer, TakesNoLineWithAQuestionAHedgeOrANegationForConsent) {
  for (const char* said :
       {"Yes, why not?", "Yes, how would that work", "Sure, I suppose", "Yes, probably.", "OK, but don't test it yet",
        "Yes, nothing more to add.", "Fine, if it must be", "Yes, though weekly?", "Correct, when does it start"}) {
    for (const Awaiting awaiting : EVERYTHING_AWAITED) {
      EXPECT_EQ(read_answer(said, awaiting), Answer::NOT_AN_ANSWER) << said << " at the " << name_of(awaiting);
    }
  }
}

// The no is followed by a request, a question or a hedge, and hearing a plain refusal would throw
// that part away. "Maybe later." is a refusal at the graph offer, but at YES_OR_NO it is not
// listed and so spoils the no before it.
TEST(Answer, HearsNoRefusalInANoThatAsksForSomething) {
  for (const char* said :
       {"No, test it.", "No, run it now", "No, add the night shift.", "No, why?", "No, maybe later"}) {
    EXPECT_EQ(read_answer(said, Awaiting::YES_OR_NO), Answer::NOT_AN_ANSWER) << said;
  }
}

TEST(Answer, OnlyAsksForTheTestOnALineThatSaysNothingElse) {
  // The phrases come from the caller. A yes or a courtesy may stand around one of them, but a
  // condition, a question, a negation or a hedge makes the line ask for something else or for
  // nothing yet.
  const AnswerWords test_now{"test it", "let's test it now", "run the test"};
  for (const char* said : {"OK, let's test it now.", "Please run the test.", "Test it"}) {
    EXPECT_TRUE(only_asks_for(said, test_now)) << said;
  }
  for (const char* said : {"Before you test it, add nights.", "How would we test it?", "Don't test it yet.",
                           "Maybe test it", "Test it, why not?"}) {
    EXPECT_FALSE(only_asks_for(said, test_now)) << said;
  }
}

// A question is known by how it opens, after a yes or an "OK so" if there is one, and needs no
// question mark. An opening "do" is not enough, or "Do nothing." would be a question, and neither
// is a "why" further in, as in "Tell me why it was proposed."
TEST(Answer, PlainlyAsksOnlyWhatAsks) {
  for (const char* said : {"Why did it fail", "Is that right", "Should I take it", "Can you compare them", "What?",
                           "Yes what do you mean", "Right, what do you mean", "OK so what do you mean"})
    EXPECT_TRUE(is_question(said)) << said;
  for (const char* said : {"Do nothing.", "Do staff overtime", "Stay in my current job", "Take the job in Berlin",
                           "Tell me why it was proposed.", "Not yet, there is also moving abroad."})
    EXPECT_FALSE(is_question(said)) << said;
}

/// What a row's road gives a line that is no answer there: `content` if it is content at the row, `maxim` if it may
/// state a maxim or rule in place of one that waits.
Said road_of(const GateRow& row, bool content, bool maxim) {
  // A model's turn takes the line whatever the two flags say, so it comes before they are looked
  // at. The other roads end in asking again when the line is not content.
  switch (row.otherwise) {
    case Otherwise::MODELS_TURN:
      return Said::MODELS_TURN;
    case Otherwise::SHOWN_BACK:
      // Being content is not enough at a row where a maxim waits: the line must also be able to
      // take its place. "Nights only" is content but no maxim, so such a row asks again, while a
      // SHOWN_BACK row without a maxim shows it back.
      return content && (maxim || !row.states_a_maxim) ? Said::SHOWN_BACK : Said::ASKED_AGAIN;
    case Otherwise::CONTENT:
      return content ? Said::CONTENT : Said::ASKED_AGAIN;
    case Otherwise::ASKED_AGAIN:
      break;
  }
  return Said::ASKED_AGAIN;
}

TEST(Answer, KeepsOneRowOfTheTableForEachGateInItsOrder) {
  // A gate added to the enum without a row of its own fails here, before the loop compares each
  // row with its place.
  ASSERT_EQ(gate_table().size(), names_of(AnswerGate{}).size());
  for (std::size_t at = 0; at < gate_table().size(); ++at)
    EXPECT_EQ(gate_table()[at].gate, static_cast<AnswerGate>(at)) << gate_table()[at].name;
}

TEST(Answer, EachGateHearsALineAsItsRowOfTheTableSays) {
  for (const GateRow& row : gate_table()) {
    const std::string at = row.name.data();
    for (const std::string_view word : row.words) {
      const std::string said(word);
      std::string shouted = said;
      // The cast to unsigned char is needed because std::toupper is undefined for a negative char.
      // Indexing the first letter also means that a row may not list an empty word.
      shouted[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouted[0])));
      // For a row that lists "skip" these are "skip", "skip.", "Skip.", "Skip, please!", "/skip"
      // and "skip, skip". A slash, a courtesy or saying it twice must not change the command.
      for (const std::string& line :
           {said, said + ".", shouted + ".", shouted + ", please!", "/" + said, said + ", " + said}) {
        // The word in the result has to be the one the row lists, not the line as typed, so "Skip,
        // please!" still gives "skip".
        EXPECT_EQ(hear(line, row.gate), (Heard{.is = Said::OWN_WORD, .word = word})) << line << " at " << at;
      }
    }
    // Empty for a row that has no answers, that is, a gate whose question takes no yes or no. The
    // three expectations below treat that apart from the kinds of Ordinary.
    const std::optional<Ordinary> ordinary =
        row.answers ? std::optional(answer_lists().gates.at(static_cast<std::size_t>(*row.answers)).ordinary)
                    : std::nullopt;
    // With both flags false this is the model's turn at a MODELS_TURN row and asking again at the
    // others.
    const Said not_heard = road_of(row, false, false);
    // A reversed gate asks whether there is more, so a yes there refuses to end the list and a no
    // consents to end it. That is why the two values are swapped here and in the next expectation.
    const Said yes = !ordinary ? not_heard : ordinary == Ordinary::REVERSED ? Said::REFUSAL : Said::CONSENT;
    const Said no = !ordinary || ordinary == Ordinary::YES_ONLY ? not_heard
                    : ordinary == Ordinary::REVERSED            ? Said::CONSENT
                                                                : Said::REFUSAL;
    // A row without answers compares unequal to YES_ONLY and therefore expects a cancel to be
    // heard, although it hears no yes and no no. Only a YES_ONLY gate passes a cancel on as no
    // answer.
    const Said cancel = ordinary == Ordinary::YES_ONLY ? not_heard : Said::CANCEL;
    for (const char* line : {"yes", "Yes.", "OK, thanks."})
      EXPECT_EQ(hear(line, row.gate).is, yes) << line << " at " << at;
    for (const char* line : {"no", "Nope."}) EXPECT_EQ(hear(line, row.gate).is, no) << line << " at " << at;
    for (const char* line : {"Cancel.", "Never mind, forget it."})
      EXPECT_EQ(hear(line, row.gate).is, cancel) << line << " at " << at;
    // Requests about the dialogue and hedges, where the row hears them as no answer of its own.
    for (const char* line : {"Wait.", "Go on.", "I guess so.", "Maybe.", "Don't."}) {
      const Heard heard = hear(line, row.gate);
      if (heard.is == Said::CONSENT || heard.is == Said::REFUSAL) continue;  // The row lists it: "go on", "not yet".
      EXPECT_EQ(heard.is, not_heard) << line << " at " << at;
    }
    // Both lines open with a listed word and could each stand as a rule, so they are the case with
    // both flags true.
    for (const char* line : {"No one works two nights running.", "Accept only offers made in writing."})
      EXPECT_EQ(hear(line, row.gate).is, road_of(row, true, true)) << line << " at " << at;
    // Content that states no rule, which tells the SHOWN_BACK rows that hold a maxim from those
    // that do not.
    EXPECT_EQ(hear("Nights only", row.gate).is, road_of(row, true, false)) << "Nights only at " << at;
  }
}

TEST(Answer, NoGateTakesALineThatSpeaksToTheProgramForContent) {
  for (const GateRow& row : gate_table()) {
    for (const char* line :
         {"Run the test again.", "Try it again", "Do it.", "Done.", "Exit.", "Wait.", "Stop.", "Next.", "I guess so.",
          "I think so.", "Yes, no.", "OK, ready.", "Not now.", "Yeah, right.", "Yes please test it"}) {
      // Only the two results that would use the line as content are ruled out. What remains
      // depends on the row: "Run the test again." can be a consent at one gate and be asked again
      // at another.
      const Said heard = hear(line, row.gate).is;
      EXPECT_NE(heard, Said::CONTENT) << line << " at " << row.name;
      EXPECT_NE(heard, Said::SHOWN_BACK) << line << " at " << row.name;
    }
  }
}

/// Requests, questions and hesitations of the dialogue, whole, in a run, or put less what only carries them as people
/// put them rather than as the list has them.
constexpr std::array IN_THE_DIALOGUES_WORDS{"Try it once more.",
                                            "Let's run it again.",
                                            "Run it again.",
                                            "Let me think.",
                                            "Please do.",
                                            "Hang on.",
                                            "Hmm.",
                                            "Repeat that.",
                                            "Undo that.",
                                            "Continue.",
                                            "Why not.",
                                            "Hmm, okay?",
                                            "What do you mean?",
                                            "Can you explain?",
                                            "Quit.",
                                            "Hold on a second.",
                                            "Rerun it, please.",
                                            "Let's try that one more time.",
                                            "Wait, what?",
                                            "Do it once more.",
                                            "I don't know, maybe.",
                                            "Stop for a moment.",
                                            "Could you check it again?",
                                            "Um, let me see."};

TEST(Answer, AWholeRequestIsContentAtNoGate) {
  for (const GateRow& row : gate_table()) {
    for (const char* line : IN_THE_DIALOGUES_WORDS) {
      const Said heard = hear(line, row.gate).is;
      EXPECT_NE(heard, Said::CONTENT) << line << " at " << row.name;
      EXPECT_NE(heard, Said::SHOWN_BACK) << line << " at " << row.name;
    }
    // A line that says something of its own stays content wherever content is taken.
    for (const char* line :
         {"No one works two nights running.", "Wait for consent before acting.", "Stop lying when it hurts someone.",
          "Try the night shift for a month.", "Do nothing until the audit is in.", "Stay put."}) {
      // Rows that show a line back are left to other tests, because at those that hold a maxim
      // being content does not settle the result.
      if (row.otherwise == Otherwise::CONTENT) {
        EXPECT_EQ(hear(line, row.gate).is, Said::CONTENT) << line << " at " << row.name;
      }
    }
  }
}

TEST(Answer, AGateHearsItsOwnAnswerInTheDialoguesWordsHoweverTheyArePut) {
  // None of these has to be in a list word for word. They count as the gate's own "again" however
  // they are put, and the second check makes sure that this wider hearing stays at its gate and
  // does not end a list of options.
  for (const char* line : {"Try it once more.", "Let's run it again.", "Rerun it, please.", "Do it once more.",
                           "Let's try that one more time.", "Please run the test once more.", "Retest it."}) {
    EXPECT_EQ(hear(line, AnswerGate::TEST_AGAIN).is, Said::CONSENT) << line;
    EXPECT_NE(hear(line, AnswerGate::OPTIONS).is, Said::CONSENT) << line;
  }
  EXPECT_EQ(hear("Add that.", AnswerGate::GRAPH_OFFER).is, Said::CONSENT);
  // Not each variation is accepted: "Skip, please." refuses the graph offer, but "Skip that one."
  // is asked again.
  EXPECT_EQ(hear("Skip that one.", AnswerGate::GRAPH_OFFER).is, Said::ASKED_AGAIN);
  // A refusal, although "test it" is a consent at the same gate: one word of difference turns the
  // request away from the reconstruction.
  EXPECT_EQ(hear("Test mine, please.", AnswerGate::RECONSTRUCTION).is, Said::REFUSAL);
  // A negation or a question is said with it, and it is no answer: a whole request is asked again, and so is a
  // question, which states no maxim to take the place of the one that waits.
  for (const char* line :
       {"Don't run it again.", "Why run it again?", "Run it again?", "Not again.", "How do I run it again"})
    EXPECT_EQ(hear(line, AnswerGate::TEST_AGAIN).is, Said::ASKED_AGAIN) << line;
  // Where nothing waits to be replaced, a question of one's own is content: what the reasoning after a test missed.
  EXPECT_EQ(hear("Didn't it see that nobody is hurt?", AnswerGate::CLARIFICATION).is, Said::SHOWN_BACK);
  // A line that asks still reaches the model where the gate gives it one.
  EXPECT_EQ(hear("What do you mean?", AnswerGate::CANDIDATE).is, Said::MODELS_TURN);
}

TEST(Answer, ReadsALineOnceIntoItsPartsAndWords) {
  const TypedLine line("  Yes — hmm, OKAY?  /ready ");
  EXPECT_EQ(line.typed(), "Yes — hmm, OKAY?  /ready");
  // Parts are split at the dash and the comma and put in lower case. The question mark does not
  // split, so "okay? /ready" stays one part with its slash.
  EXPECT_THAT(line.parts(), testing::ElementsAre("yes", "hmm", "okay? /ready"));
  // Words lose their punctuation and the slash, which the parts above keep within them.
  EXPECT_THAT(line.words(), testing::ElementsAre("yes", "hmm", "okay", "ready"));
  EXPECT_TRUE(line.asks());
  EXPECT_THAT(TypedLine("/skip").unslashed_parts(), testing::ElementsAre("skip"));
  EXPECT_TRUE(TypedLine("/myends").is_a_command());
  // A command needs a slash at the very start with a word right behind it. A lone slash, a slash
  // before a space and a slash inside a word or a fraction are ordinary typing.
  for (const char* line : {"/", "/ 2", "a/b", "1/2 of us"}) EXPECT_FALSE(TypedLine(line).is_a_command()) << line;
}

TEST(Answer, TheGuidePrintsTheDialoguesRequests) {
  const std::string guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md").value();
  // Line breaks in the guide become spaces first, so the requests may be wrapped there at any
  // width. The table of gates gets no such treatment, since its line breaks are part of it.
  EXPECT_TRUE(text::contains(text::replace(guide, "\n", " "), requests_markdown())) << requests_markdown();
}

/// Lines that a word in them once misread, each at the gate where it was misread, with what it is there.
TEST(Answer, ReadsALineByItsWholeFormNeverByAWordInIt) {
  using enum AnswerGate;
  struct Case {
    const char* line;
    AnswerGate gate;
    Said is;
  };
  // Several rows come in pairs that differ in one thing. "Give me a sec." is a whole request and
  // is asked again at TEST_AGAIN, but with "to decide about the move" behind it the line is shown
  // back. "Keep going." is content at OPTIONS and asked again at CLARIFICATION. A plain yes at
  // OPTIONS would be a refusal, and the question mark in "Yes?" takes even that away.
  for (const auto& [line, gate, is] : std::vector<Case>{
           // Content made of common words is content.
           {"Sure, lying is sometimes kind.", OPTIONS, Said::CONTENT},
           {"I will keep it.", OPTIONS, Said::CONTENT},
           {"Why lie when the truth works?", OPTIONS, Said::CONTENT},
           {"It's not about me, it's about them.", CLARIFICATION, Said::SHOWN_BACK},
           {"That is not what I said.", CLARIFICATION, Said::SHOWN_BACK},
           {"They can't wait.", CLARIFICATION, Said::SHOWN_BACK},
           {"We can't stop.", CLAIM, Said::CONTENT},
           {"They should know.", CLAIM, Said::CONTENT},
           {"I think they should.", EXPLORER_QUESTION, Said::CONTENT},
           {"I don't know what it means.", EXPLORER_QUESTION, Said::CONTENT},
           {"Sure, lying is sometimes kind.", EXPLORER_QUESTION, Said::CONTENT},
           {"I will keep it.", EXPLORER_QUESTION, Said::CONTENT},
           {"I should wait.", REASONS, Said::CONTENT},
           {"Do it right.", OPTIONS, Said::CONTENT},
           {"Do it later.", ARGUMENTS, Said::CONTENT},
           {"Give me a sec to decide about the move.", TEST_AGAIN, Said::SHOWN_BACK},
           // A short line that is content or a request as its row says.
           {"Keep going.", OPTIONS, Said::CONTENT},
           {"Go back.", EXPLORER_QUESTION, Said::CONTENT},
           {"Keep going.", CLARIFICATION, Said::ASKED_AGAIN},
           {"Go back.", TEST_AGAIN, Said::ASKED_AGAIN},
           // Whole requests, and runs of them, are never content.
           {"Give me a sec.", CLARIFICATION, Said::ASKED_AGAIN},
           {"Whatever you think.", RECONSTRUCTION, Said::ASKED_AGAIN},
           {"Give me a sec.", TEST_AGAIN, Said::ASKED_AGAIN},
           {"Give me a minute.", TEST_AGAIN, Said::ASKED_AGAIN},
           {"Whatever you think.", TEST_AGAIN, Said::ASKED_AGAIN},
           {"Give me a sec.", OPTIONS, Said::ASKED_AGAIN},
           {"Whatever you think.", OPTIONS, Said::ASKED_AGAIN},
           {"Drop it.", OPTIONS, Said::ASKED_AGAIN},
           {"Give me a sec.", EXPLORER_QUESTION, Said::ASKED_AGAIN},
           {"Drop it.", EXPLORER_CANDIDATE, Said::ASKED_AGAIN},
           {"Please do.", ARGUMENTS, Said::ASKED_AGAIN},
           {"Let me think.", ARGUMENTS, Said::ASKED_AGAIN},
           {"Give me a sec.", REASONS, Said::ASKED_AGAIN},
           {"Whatever you think.", REASONS, Said::ASKED_AGAIN},
           {"Hang on, let me think.", CLAIM, Said::ASKED_AGAIN},
           {"hang on let me think", OPTIONS, Said::ASKED_AGAIN},
           {"ok ok", TEST_AGAIN, Said::CONSENT},
           {"yes but no", TEST_AGAIN, Said::ASKED_AGAIN},
           {"Yes?", OPTIONS, Said::ASKED_AGAIN},
           // A command is never content.
           {"/myends", OPTIONS, Said::ASKED_AGAIN},
           {"/myends", CLAIM, Said::ASKED_AGAIN},
           {"/myends", TEST_AGAIN, Said::ASKED_AGAIN},
       }) {
    EXPECT_EQ(hear(line, gate).is, is) << line << " at " << name_of(gate);
  }
}

/// Content made only of common words, some of them words of a request ("keep", "wait", "go", "let", "give"): content
/// at every gate that takes content, shown back where it would be tested.
TEST(Answer, ContentOfCommonWordsIsContentAtEveryGateThatTakesContent) {
  for (const GateRow& row : gate_table()) {
    // The other rows either hand the line to the model or ask again, so there is no content to
    // expect from them.
    if (row.otherwise != Otherwise::CONTENT && row.otherwise != Otherwise::SHOWN_BACK) continue;
    // A SHOWN_BACK row may hold a maxim and then takes only a line that can replace it. A line
    // added below must therefore be able to state one; "Nights only" would fail at such a row.
    const Said content = row.otherwise == Otherwise::CONTENT ? Said::CONTENT : Said::SHOWN_BACK;
    for (const char* line :
         {"It's not about me, it's about them.", "I will keep it.", "They can't wait.", "We can't stop now.",
          "They should know.", "I should wait.", "Let them decide.", "Give it some time.", "Keep it simple.",
          "Go on a trip first.", "Wait until the spring.", "Tell them the truth.", "Whatever you think is fine by me.",
          "Yes, but only if she agrees.", "No, she would want to know."}) {
      // The last two lines open with a yes and a no. The words after them are the person's own, so
      // the whole line is content and the opening word is not heard as an answer.
      EXPECT_EQ(hear(line, row.gate).is, content) << line << " at " << row.name;
    }
  }
}

}  // namespace
}  // namespace orrivane
