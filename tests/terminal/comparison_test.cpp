/*
 * Takes the comparison of options through its stages: collecting options, confirming the reasons,
 * assessing the options against the graph and talking about the result. The stages follow in that
 * order, so the position of a typed line decides whether it is read as an option, a reason, a
 * correction or a question. Scripted replies are picked by a phrase of the prompt that differs
 * from stage to stage, and several replies to one phrase are used in order. Besides the printed
 * text, the tests read the recorded prompts, because these show what was kept as context for the
 * model.
 */
#include <gmock/gmock.h>

#include "support/text.h"
#include "tests/terminal/in_process.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

using TerminalComparison = test::InProcessTerminal;

// The first structure has an implicit premise and its revision drops it, which reveals whether a
// superseded premise is still in use. Both name Option A alone, so other options have no entry.
const Json STRUCTURE = {
    {"options", {{{"name", "Option A"}, {"stated_premises", {"Pay"}}, {"implicit_premises", {"Money helps"}}}}}};
const Json REVISED = {{"options", {{{"name", "Option A"}, {"stated_premises", {"Pay, a little"}}}}}};

TEST_F(TerminalComparison, StartsOnlyOnALineThatAsksToCompareOptions) {
  for (const auto& [said, compares] : std::vector<std::pair<std::string, bool>>{
           {"/decide", true},
           {"Help me decide between Lyon and Paris.", true},
           {"Should I take the job in Lyon or stay in Paris?", true},
           {"I'm choosing between two job offers.", true},
           {"Should I take the blame for my brother?", false},
           {"Should I accept his apology?", false},
           {"Should I take money from my sister when she offers it?", false},
       }) {
    const std::string printed = converse({said});
    // Comparing with the flag catches both a comparison that failed to open and one that opened
    // unasked.
    EXPECT_EQ(text::contains(printed, "PRACTICAL WISDOM MODE"), compares) << said;
  }
}

TEST_F(TerminalComparison, CollectsOptionsConfirmsTheReasonsAndComparesThemAgainstTheGraph) {
  // Family hangs under BOUGH_CARE, the end that Option A is rated to destroy. That gives A its “1
  // personal ends implicated”, while C, with no impacts, counts 0.
  graph.branch("BRANCH_FAMILY", "Family", "BOUGH_CARE");
  provider.when("Logical Self-Defense", STRUCTURE, REVISED);
  provider.when("OPTION: “Option A", Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DESTROY"}}}}});
  // A failed rating has to be printed as UNKNOWN. Showing 0.000, as for Option C, would present an
  // option nobody could assess as one that harms nothing.
  provider.when("OPTION: “Option B", Reply::failure());
  provider.when("OPTION: “Option C", Json{{"impacts", Json::array()}});
  provider.when("SYNTHESIS OPENING (CALL A)", Json{{"opening_insight", "Family weighs most."}});
  provider.when("SYNTHESIS OPENING (CALL B)", "Your graph leans on Family. Why Lyon?");
  // The structured call asks for a search, and none is scripted to succeed, so this turn must end
  // in the unavailable notice.
  provider.when("CALL A (STRUCTURE)", Json{{"search_query", "Lyon schools"}});

  // The first “ready” comes after one option and is refused, as two are needed; “That's it.”
  // closes the list at three. “The pay matters.” gives the reasons and the line after it corrects
  // them, after which the assessment proceeds without another round. Two questions follow, “exit”
  // ends the session, and “Help me decide.” opens a new one.
  const std::string printed =
      converse({"/decide", "Take the offer in Lyon with a much better salary", "ready", "Stay put.",
                "Start the bakery again.", "That's it.", "The pay matters.", "The pay matters less than I said.",
                "Which is kinder?", "Go on.", "exit", "Help me decide.", "done"});
  EXPECT_THAT(printed, HasSubstr("\n┌" + text::repeat("─", 54) + "┐\n│  PRACTICAL WISDOM MODE"));
  EXPECT_THAT(printed, HasSubstr("  [Option A noted — 1 collected.]\n\n  Orrivane > Tell me about the next option.\n"));
  EXPECT_THAT(printed, HasSubstr("I need at least two options to compare."));
  EXPECT_THAT(printed, HasSubstr("  [Option C noted — 3 collected.]\n\n  Orrivane > Any more options, or say ‘ready’"));
  EXPECT_THAT(printed, HasSubstr("│ Stated:   Pay, a little"));
  EXPECT_THAT(printed, HasSubstr("Orrivane > Proceeding with this analysis."));
  // The text takes 21 columns with its indent and the padding 39, so the frame is 60 columns wide
  // inside.
  EXPECT_THAT(printed, HasSubstr("│  ASSESSING 3 OPTIONS" + std::string(39, ' ') + "│"));
  // The printed label shortens the option to “Take the offer in Lyon with…”, while the prompt
  // checked further down must carry the whole sentence.
  EXPECT_THAT(printed, HasSubstr("  [Option A — Take the offer in Lyon with…] Comportment: 0.750 [IMPERMISSIBLE] | 1 "
                                 "personal ends implicated"));
  EXPECT_THAT(printed, HasSubstr("  [Option B — Stay put.] Comportment: UNKNOWN (assessment failed)"));
  EXPECT_THAT(printed,
              HasSubstr("  [Option C — Start the bakery again.] Comportment: 0.000 | 0 personal ends implicated"));
  EXPECT_THAT(printed, HasSubstr("Orrivane > Your graph leans on Family. Why Lyon?"));
  EXPECT_THAT(printed, HasSubstr("  [Searching: Lyon schools]\n"));
  EXPECT_THAT(printed, HasSubstr("\nOrrivane > [Search unavailable]\n"));
  EXPECT_THAT(printed, HasSubstr("[WISDOM]: Comparison session ended."));
  // Three pieces mean two headings: one for /decide and one for “Help me decide.” after the exit.
  EXPECT_EQ(text::split(printed, "PRACTICAL WISDOM MODE").size(), 3u) << "after exit, a new comparison starts";

  const std::vector<std::string> prompts = provider.prompts();
  EXPECT_THAT(prompts, Contains(HasSubstr("DESCRIPTION: Take the offer in Lyon with a much better salary\n")))
      << "the revision kept no implicit premises";
  EXPECT_THAT(prompts, Contains(HasSubstr("The person has provided a correction to a previous analysis:\n\"The pay "
                                          "matters less than I said.\"")));
  EXPECT_THAT(prompts,
              Contains(AllOf(HasSubstr("CALL A (STRUCTURE)"), HasSubstr("Orrivane: Your graph leans on "
                                                                        "Family. Why Lyon?\nPerson: Which is "
                                                                        "kinder?\nPerson: Which is kinder?"))));
  EXPECT_THAT(prompts, Contains(HasSubstr("Person: Which is kinder?\nPerson: Go on.")))
      << "a failed search is shown, not kept as what Orrivane said";
}

// Of the four entries, the nameless one belongs to neither option, and “Move” occurs in both and
// so decides nothing. The third matches A by its full text and the last matches B by its label, so
// A gets “A fresh start” and B gets “Family is near”.
TEST_F(TerminalComparison, AnOptionIsAssessedWithThePremisesOfTheEntryThatNamesIt) {
  // Paired by name: an entry without one speaks of no option but its own, and a name within another's is not it.
  provider.when("Logical Self-Defense",
                Json{{"options",
                      {{{"implicit_premises", {"Nothing is lost"}}},
                       {{"name", "Move"}, {"implicit_premises", {"Any move will do"}}},
                       {{"name", "Move to Lyon for the job"}, {"implicit_premises", {"A fresh start"}}},
                       {{"name", "Option B"}, {"implicit_premises", {"Family is near"}}}}}});
  // The fragment stops before the option's letter, so this one rule answers for both options.
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  const std::string printed =
      converse({"/decide", "Move to Lyon for the job", "Move back home to my parents", "ready", "I miss them.", "yes"});
  EXPECT_THAT(printed, HasSubstr("ASSESSING 2 OPTIONS"));
  // Finds the assessment prompt by the option's letter and text. If there is none, the empty
  // string makes the HasSubstr checks fail instead of reading past the end. The prompts are held
  // in a local so that the iterator stays valid until the string is copied.
  const auto assessed = [&](std::string_view option) {
    const std::vector<std::string> prompts = provider.prompts();
    const auto prompt = std::ranges::find_if(prompts, [&](const std::string& each) {
      return text::contains(each, fmt::format("OPTION: “Option {}”", option));
    });
    return prompt == prompts.end() ? std::string() : *prompt;
  };
  EXPECT_THAT(assessed("A — Move to Lyon for the job"),
              AllOf(HasSubstr("Confirmed implicit premises: A fresh start\n"), Not(HasSubstr("Nothing is lost")),
                    Not(HasSubstr("Any move"))));
  EXPECT_THAT(assessed("B — Move back home to my parents"),
              AllOf(HasSubstr("Confirmed implicit premises: Family is near\n"), Not(HasSubstr("Nothing is lost")),
                    Not(HasSubstr("Any move"))));
}

TEST_F(TerminalComparison, AnOptionWhoseEntriesCannotBeToldApartIsGivenNoneOfTheirPremisesAndToldSo) {
  // Apart from the capital, both names contain the full text of option A, yet both argue for
  // staying. Pairing by containment alone would weigh “Roots matter” or “The flat is cheap” in
  // favor of the move.
  provider.when("Logical Self-Defense",
                Json{{"options",
                      {{{"name", "Stay rather than move to Lyon for the job"}, {"implicit_premises", {"Roots matter"}}},
                       {{"name", "Don't move to Lyon for the job"}, {"implicit_premises", {"The flat is cheap"}}}}}});
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  const std::string printed =
      converse({"/decide", "Move to Lyon for the job", "Stay put in my flat", "ready", "I miss them.", "yes"});
  EXPECT_THAT(printed, AllOf(HasSubstr("Move to Lyon for the job] The restructured reasons named this option in two "
                                       "entries, or beside another option in one, so none of their premises is weighed "
                                       "for it."),
                             HasSubstr("Stay put in my flat] The restructured reasons named this option")));
  for (const std::string& prompt : provider.prompts()) {
    // Other stages may quote the structure as it was given, so the check is limited to the
    // assessment prompts, where a premise would count for an option.
    if (!text::contains(prompt, "OPTION: “Option")) continue;
    EXPECT_THAT(prompt, AllOf(Not(HasSubstr("Roots matter")), Not(HasSubstr("The flat is cheap"))));
  }
}

TEST_F(TerminalComparison, ComparesNothingUntilAnOptionCouldBeAssessed) {
  // Two options need two ratings, so both failures fall in the first round and the third reply
  // lets the second round succeed. One rated option is enough to go on.
  provider.when("OPTION: “Option", Reply::failure(), Reply::failure(), Json{{"impacts", Json::array()}});
  const std::string printed = converse({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters.",
                                        "Go on, please.", "Try again, please."});
  EXPECT_THAT(printed, HasSubstr("Comportment: UNKNOWN (assessment failed)\n\n  Orrivane > None of the options could "
                                 "be assessed just now."));
  EXPECT_THAT(printed, HasSubstr("[Option A — Take the offer in Lyon] Comportment: 0.000"));
  // Three pieces mean the assessment was announced twice: the failed round and the retry.
  EXPECT_EQ(text::split(printed, "ASSESSING 2 OPTIONS").size(), 3u) << "the next input tried again";
}

TEST_F(TerminalComparison, AReadingOrAReplyThatNeverCameIsNotKeptAsOrrivanes) {
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  provider.when("SYNTHESIS OPENING (CALL A)", Reply::failure());
  // The structured half succeeds and offers a seed, while the voice half fails once and then
  // speaks. The seed is material for the voice, so it must not be printed as Orrivane's words when
  // the voice is missing.
  provider.when("CALL A (STRUCTURE)", Json{{"socratic_move", "PROBE"}, {"response_seed", "Mind the visa."}});
  provider.when("CALL B (VOICE)", Reply::failure(), "Lyon has schools.");
  const std::string printed = converse({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters.",
                                        "Which is kinder?", "And now?", "Go on."});
  EXPECT_THAT(printed, AllOf(HasSubstr("[WISDOM]: No reading of your options came from the model just now."),
                             Not(HasSubstr("Let me share what the graph shows"))));
  EXPECT_THAT(printed,
              AllOf(HasSubstr("\n  [WISDOM]: No reply came from the model just now. What you said is kept: go on, or "
                              "say it again.\n"),
                    Not(HasSubstr("[WISDOM CALL B ERROR]")), Not(HasSubstr("Orrivane > Mind the visa.")),
                    Not(HasSubstr("Orrivane > Tell me more about what matters most"))))
      << "a reply that never came is not spoken as counsel";
  // Two lines of the person in a row show that the failed turn left no empty reply in the history,
  // and that the unanswered question was kept.
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("Person: Which is kinder?\nPerson: And now?")));
  // Once a reply does arrive, it takes its place between the question it answers and the next
  // line.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: And now?\nOrrivane: Lyon has schools.\nPerson: Go on."));
}

TEST_F(TerminalComparison, ReasonsThatCouldNotBeStructuredAreAssessedAsTypedWithoutAWait) {
  // Without a structure there is nothing to confirm, so the assessment starts at once. Waiting for
  // a yes would make “Which is kinder?” vanish as the answer to a question that was not asked.
  provider.when("Logical Self-Defense", Reply::failure(500, "overloaded"));
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  provider.when("SYNTHESIS OPENING (CALL A)", Json{{"opening_insight", "Family weighs most."}});
  provider.when("SYNTHESIS OPENING (CALL B)", "Your graph leans on Family.");
  const std::string printed = converse({"/decide", "Take the offer in Lyon", "Stay put.", "ready",
                                        "The pay matters, and my mother lives near.", "Which is kinder?"});
  EXPECT_THAT(printed, AllOf(HasSubstr("Your reasons could not be structured just now"),
                             HasSubstr("ASSESSING 2 OPTIONS"), Not(HasSubstr("Does this capture your reasoning?"))));
  const std::vector<std::string> prompts = provider.prompts();
  // The prompt must present the reasons as the person's own words. Calling them confirmed would
  // tell the model of an assent that nobody gave.
  EXPECT_THAT(prompts,
              Contains(AllOf(HasSubstr("SYNTHESIS OPENING (CALL A)"),
                             HasSubstr("IN THEIR OWN WORDS (they could not be structured, so no structure "
                                       "was confirmed):\n  The pay matters, and my mother lives near.\n"),
                             Not(HasSubstr("CONFIRMED ARGUMENT STRUCTURE")), Not(HasSubstr("has confirmed")))));
  EXPECT_THAT(prompts, Contains(HasSubstr("Person: Which is kinder?"))) << "the next line reaches the dialogue";
}

TEST_F(TerminalComparison, GivesWayToADialogueThatThePersonOpens) {
  provider.otherwise("Tell me more about that, please.");
  // The /start comes while options are still being collected, with one noted. The comparison has
  // to end there, or the line after it would be noted as Option B instead of answering the
  // dialogue.
  const std::string printed = converse({"/decide", "Take the offer in Lyon", "/start Should I break my promise to her?",
                                        "It has become very costly to keep."});
  EXPECT_THAT(printed, HasSubstr("[WISDOM]: Comparison session ended.\n\n\n[START]: Classifier bypassed"));
  EXPECT_THAT(printed, HasSubstr("Dialectical Analyst engaging")) << "the answer reaches the dialogue";
}

TEST_F(TerminalComparison, TheHelpNamesIt) {
  // The line breaks are part of the match, so /decide has to stay the third entry, directly below
  // natural dialogue.
  EXPECT_THAT(converse({"/help"}),
              HasSubstr("natural dialogue\n    3. Decide     — compare permissible options with /decide\n"));
}

}  // namespace
}  // namespace orrivane
