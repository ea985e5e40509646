/*
 * Types whole conversations into the terminal, run inside the test with a scripted model, and
 * checks what each kind of answer does at the question that waits. The fixture builds the lines,
 * cuts the shown text into turns and marks a turn whose line reached a model. `run_table` does
 * this for the rows that `answers_at` gives for one question, a fresh conversation for each.
 * Scripted replies may be used up in order and the recorded prompts pile up, so tests set the
 * script anew and count from a remembered position. Tests whose lines answer questions inside a
 * turn call `converse` directly.
 */
#include <gmock/gmock.h>

#include "engine/socratic/self_defense.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/terminal/in_process.h"
#include "tests/terminal/script.h"

namespace orrivane {
namespace {

using namespace test::script;
using test::answers_at;
using testing::AllOf;
using testing::AnyOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Matcher;
using testing::Not;

// What was shown is split at this prompt to find the turns, so it must match the terminal's own
// prompt to the character.
constexpr auto PROMPT = "\nPerson > ";
constexpr auto SITUATION = "Should I break my promise to my sister?";
constexpr auto DETAIL = "It has become very costly to keep.";
constexpr auto PREMISE = "A promise creates a claim in the one who was promised";
/// Added to what a turn showed when a prompt of the kind that the row names holds the line itself.
constexpr auto READ_BY_MODEL = "\n[the model read the line]";

/// The rows that plainly ask something, with or without a question mark.
bool plainly_asks(std::string_view said) {
  return text::contains(said, "?") || text::is_one_of(said, {"Is that right", "Yes what do you mean",
                                                             "Right, what do you mean", "OK so what do you mean"});
}

/// Every row of the table, typed at each question that waits for an answer in the terminal, in a conversation of its
/// own: what each kind of answer does there.
class TerminalAnswers : public test::InProcessTerminal {
 protected:
  // The basic script is in place before a test begins, so a test scripts only the prompts whose
  // replies matter to it.
  TerminalAnswers() { script_dialogue(provider); }

  /// What the turn of `said` showed, after the `before` that led to the question, which is `at`. A few words that may
  /// be a slip are sent when the terminal asks. `READ_BY_MODEL` follows when a prompt that holds `reader` holds `said`.
  std::string answer(std::vector<std::string> before, std::string_view said, Track track = Track::INDIVIDUAL,
                     std::optional<Awaiting> at = std::nullopt, std::string_view reader = ANALYST) {
    std::vector<std::string> lines;
    // The earlier lines are typed without saying what waits, so a short one among them gets its
    // "y" unless it is one of the plain words that `typed` exempts.
    for (const std::string& line : before) typed(lines, line);
    typed(lines, std::string(said), at);
    // The provider also holds the prompts of conversations run before this one; only what comes
    // after this position can show that the line was read now.
    const std::size_t asked_before = provider.prompts().size();
    const std::string shown = converse(lines, track);
    const std::vector<std::string> prompts = provider.prompts();
    const bool read = std::any_of(
        prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
        [&](const std::string& prompt) { return text::contains(prompt, reader) && text::contains(prompt, said); });
    const std::vector<std::string> turns = text::split(shown, PROMPT);
    // The piece before the first prompt is turn 0, so after two earlier lines the turn of `said`
    // is number 3. A "y" for the terminal's own check opens no turn, as that question is not asked
    // with PROMPT. If the conversation ended too early, `at` throws and the test fails.
    return turns.at(before.size() + 1) + (read ? READ_BY_MODEL : "");
  }

  /// Runs every row at one question: `effect` gives what its kind must do there.
  void run_table(
      const std::vector<std::string>& before,
      const std::function<Matcher<std::string>(Answer, std::string_view)>& effect, Awaiting at,
      Track track = Track::INDIVIDUAL, const std::function<void()>& script = [] {}, std::string_view reader = ANALYST) {
    for (const auto& [said, kind] : answers_at(at)) {
      // Run again before each row: a list such as a failure followed by a rating is used up by one
      // conversation, and the next row needs the failure first again.
      script();
      EXPECT_THAT(answer(before, said, track, at, reader), effect(kind, said))
          << "“" << said << "” (" << name_of(kind) << ")";
    }
  }

  /// The analyst puts the track's rule or maxim to the person; the rating that rates it, for the test to script.
  Json propose_on(Track track) {
    // The rating is returned and not scripted here, so that a caller can put a failure ahead of
    // it.
    if (track == Track::ORGANIZATION) {
      provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
      return rated({"BOUGH_VITALITY"}, "NEUTRAL");
    }
    provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
    return rated({"ROOT_JUSTICE"}, "NEUTRAL");
  }

  /// The terminal checks a short line without a full stop before it sends it, unless it answers what waits (`at`).
  static void typed(std::vector<std::string>& lines, const std::string& line,
                    std::optional<Awaiting> at = std::nullopt) {
    lines.push_back(line);
    // Lowered for the comparison only; the line itself is sent as it was written.
    const std::string lowered = text::lower(line);
    const bool exempt = text::is_one_of(lowered, {"y", "n", "yes", "no", "ready", "done", "quit", "exit", "help"}) ||
                        (at && (read_answer(line, *at) != Answer::NOT_AN_ANSWER || is_a_line_of_answers(line, *at)));
    // Fewer than five words and no closing mark make the terminal ask whether to send the line:
    // "Test it again" needs a "y" after it, "Test it." does not. The two must stay in step.
    // Without a needed "y" the next line would be taken for the answer to the check, and a
    // needless one would be a turn of its own, which shifts the turns after it.
    if (!exempt && !line.starts_with('/') && text::words(line).size() < 5 && !text::contains_any(line, {".", "!", "?"}))
      lines.emplace_back("y");
  }
};

TEST_F(TerminalAnswers, AtTheRuleConfirmationOnlyConsentConfirmsAndAnyOtherLineIsTheDialoguesAdjustment) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  // The same reply serves again when a line goes on to the analyst, so the rule comes back and
  // waits for a yes once more.
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  run_table(
      {"Should I make the team work nights?", "Only when the orders are late."},
      [](Answer kind, std::string_view) -> Matcher<std::string> {
        // Shared by the kinds that do not consent: the line must neither replace the rule nor
        // confirm it.
        const auto never_the_rule = AllOf(Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Confirmed.")));
        switch (kind) {
          case Answer::CONSENT:
            return AllOf(HasSubstr("Confirmed. Running rights analysis…"), HasSubstr("[ORG COMMIT]: 'Managers"));
          case Answer::REFUSAL:
            return AllOf(HasSubstr(fmt::format("The proposed rule is: “{}”\n\nWhat adjustment would you like", RULE)),
                         never_the_rule);
          case Answer::CANCEL:
            // A cancel is settled by the terminal itself, so here the mark of a reading model must
            // be absent.
            return AllOf(HasSubstr(fmt::format("Let go of the proposed rule “{}”: no rights analysis was run", RULE)),
                         Not(HasSubstr(READ_BY_MODEL)), never_the_rule);
          case Answer::NOT_AN_ANSWER:
            // The analyst reads it, and its rule waits for a yes again.
            return AllOf(HasSubstr(READ_BY_MODEL), HasSubstr("Type ‘yes’ to proceed."), never_the_rule);
        }
        // Matches nothing, so a kind of answer without a case above fails the test instead of
        // slipping through.
        return Not(testing::_);
      },
      Awaiting::RULE_CONFIRMATION, Track::ORGANIZATION);
  // A doubt, and then what it would change: both are the dialogue's, and neither is the rule.
  EXPECT_THAT(
      answer({"Should I make the team work nights?", "Only when the orders are late.", "Not sure, let me think."},
             "Make it weekly instead of nightly.", Track::ORGANIZATION),
      AllOf(HasSubstr(READ_BY_MODEL), Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Confirmed."))));
}

TEST_F(TerminalAnswers, AtTheCandidateConsentTestsItAtOnceAndEveryOtherLineReachesTheModel) {
  // The analyst's reply puts a candidate on the table after the second line, and the row that
  // follows is the answer to it.
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  run_table(
      {SITUATION, DETAIL},
      [](Answer kind, std::string_view) -> Matcher<std::string> {
        if (kind == Answer::CONSENT) return AllOf(HasSubstr("Testing it now."), HasSubstr("Maxim integrated."));
        // A refusal and a cancel take this path as well: at a candidate they are words for the
        // dialogue, unlike at a proposed rule. That the question is not merely repeated shows that
        // the line was taken up.
        return AllOf(HasSubstr("[PHASE 2 MOVE]"), HasSubstr(READ_BY_MODEL), Not(HasSubstr("Testing it now.")),
                     Not(HasSubstr("Shall we test it as it stands?")));
      },
      Awaiting::RATIFICATION);
}

TEST_F(TerminalAnswers, AfterARatingThatNeverCameConsentRatesTheKeptMaximAgain) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  // Asking again names the maxim that was kept and why it was not rated, so the person knows what
  // a yes would now test.
  const auto asked_again =
      HasSubstr(fmt::format("The maxim on the table is “{}”. No ratings came back from the model", MAXIM));
  const auto shown_back = HasSubstr(fmt::format("Is this the maxim to test, in place of “{}”", MAXIM));
  run_table(
      {SITUATION, DETAIL, "yes"},
      [&](Answer kind, std::string_view said) -> Matcher<std::string> {
        // The "yes" that leads here used up the failed reply. Consent rates the same maxim again
        // and gets the second one, so it can be integrated in this turn.
        if (kind == Answer::CONSENT) return AllOf(HasSubstr("Maxim integrated."), Not(asked_again));
        if (kind == Answer::CANCEL) {
          return AllOf(HasSubstr(fmt::format("Let go of the maxim “{}”: it was not tested.", MAXIM)), Not(asked_again),
                       Not(HasSubstr("Maxim integrated.")));
        }
        // Three things bring the question back: an answer that is neither a consent nor a cancel,
        // a line that plainly asks something, and a line that cannot be content. None of them may
        // be offered as a new maxim.
        if (kind != Answer::NOT_AN_ANSWER || plainly_asks(said) || !may_be_content(said, Awaiting::RATING_AGAIN)) {
          return AllOf(asked_again, Not(shown_back), Not(HasSubstr("Maxim integrated.")));
        }
        // A line of its own is shown back, to be confirmed before it is rated; one too short for a maxim is asked the
        // question again. Neither is rated.
        return AllOf(AnyOf(shown_back, asked_again), Not(HasSubstr("Maxim integrated.")));
      },
      Awaiting::RATING_AGAIN, Track::INDIVIDUAL,
      [&] { provider.when(RATING, test::Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL")); });
}

/// How often the question was asked in what was shown.
std::size_t times_asked(const std::string& shown, std::string_view question) {
  // Splitting gives one piece more than there are occurrences: a question shown twice leaves three
  // pieces.
  return text::split(shown, question).size() - 1;
}

TEST_F(TerminalAnswers, AfterATestThatCameToNoFindingConsentTestsAgainAWordingIsShownBackAndAnyOtherLineIsAskedAgain) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // Words from the prompt of this step, by which its calls are both scripted and counted.
  constexpr auto UNIVERSALIZATION = "simulating the universalization";
  enum class Road { TESTS_AGAIN, SHOWN_BACK, ASKED_AGAIN };
  // Each row names its own outcome, because the first word does not decide it: "ok ok" consents,
  // "yes but no" does not, and a yes followed by a full thought is a new wording.
  const struct {
    std::string_view said;
    Road road;
  } rows[]{{"yes", Road::TESTS_AGAIN},
           {"again", Road::TESTS_AGAIN},
           {"Try it once more.", Road::TESTS_AGAIN},
           {"One ought to keep a promise unless keeping it harms the one who was promised.", Road::SHOWN_BACK},
           {"Yes, but she would not want me to keep it at that cost.", Road::SHOWN_BACK},
           {"Why did it fail?", Road::ASKED_AGAIN},
           {"It's not about me, it's about them.", Road::SHOWN_BACK},
           {"ok ok", Road::TESTS_AGAIN},
           {"No.", Road::ASKED_AGAIN},
           {"yes but no", Road::ASKED_AGAIN},
           {"Give me a sec.", Road::ASKED_AGAIN},
           {"Give me a minute.", Road::ASKED_AGAIN},
           {"Whatever you think.", Road::ASKED_AGAIN}};
  for (const auto& [said, road] : rows) {
    // Here the step with the universalization fails, and not the rating. It fails once, so a
    // second test of the maxim can come to a finding.
    provider.when(UNIVERSALIZATION, test::Reply::failure(), FINDING);
    // The prompts of earlier rows are still there, so the count before the conversation is taken
    // off the count after it.
    const std::size_t tests_before = times_asked(text::join(provider.prompts(), "\n"), UNIVERSALIZATION);
    const std::string shown = answer({SITUATION, DETAIL, "yes"}, said, Track::INDIVIDUAL, Awaiting::RATING_AGAIN);
    const std::size_t tests = times_asked(text::join(provider.prompts(), "\n"), UNIVERSALIZATION) - tests_before;
    // The "yes" before the row always makes the first test, the one that fails. A second happens
    // only where the row asks for it; being shown back or asked again costs no call.
    EXPECT_EQ(tests, road == Road::TESTS_AGAIN ? 2u : 1u) << said;
    switch (road) {
      case Road::TESTS_AGAIN:
        EXPECT_THAT(shown, AllOf(HasSubstr("Maxim integrated."), Not(HasSubstr("[Input check]")))) << said;
        break;
      case Road::SHOWN_BACK:
        // The new wording is quoted beside the maxim it would replace. It is not adopted yet, and
        // no analyst prompt holds it.
        EXPECT_THAT(shown,
                    AllOf(HasSubstr(fmt::format("Is this the maxim to test, in place of “{}”: “{}”?", MAXIM, said)),
                          Not(HasSubstr(READ_BY_MODEL))));
        break;
      case Road::ASKED_AGAIN:
        // No model reads it in place of the row.
        EXPECT_THAT(shown, AllOf(HasSubstr(fmt::format("The maxim on the table is “{}”, and it was not tested", MAXIM)),
                                 Not(HasSubstr(READ_BY_MODEL)), Not(HasSubstr("[Input check]"))))
            << said;
    }
  }
}

TEST_F(TerminalAnswers, ACancelAfterATestThatCameToNoVerdictLetsItsMaximOrRuleGoUntested) {
  constexpr auto UNIVERSALIZATION = "simulating the universalization";
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  const struct {
    std::string_view failed;
    Track track;
    std::vector<std::string> before;
    // Each entry says which step fails, on which track, the lines that lead there, and the maxim
    // or rule that is then waiting to be tested again.
    std::string_view kept;
  } tests[]{
      {"rating", Track::INDIVIDUAL, {SITUATION, DETAIL, "yes"}, MAXIM},
      {"universalization", Track::INDIVIDUAL, {SITUATION, DETAIL, "yes"}, MAXIM},
      {"rating",
       Track::ORGANIZATION,
       {"Should I make the team work nights?", "Only when the orders are late.", "yes"},
       RULE},
  };
  for (const auto& [failed, track, before, kept] : tests) {
    for (const char* cancel : {"Cancel", "cancel", "Never mind, cancel."}) {
      const Json rating = propose_on(track);
      if (failed == "rating") {
        // The failure meets the "yes" in `before`. The good rating stands ready behind it, so a
        // test that wrongly ran after the cancel would succeed and be seen.
        provider.when(RATING, test::Reply::failure(), rating);
      } else {
        provider.when(RATING, rating);
        provider.when(UNIVERSALIZATION, test::Reply::failure(), FINDING);
      }
      std::vector<std::string> lines = before;
      // Told what waits, `typed` knows a bare "Cancel" as an answer and adds no "y", just as the
      // terminal does not ask about it.
      typed(lines, cancel, Awaiting::RATING_AGAIN);
      // After the cancel nothing waits, so this short line is typed without a place and is
      // followed by its "y".
      typed(lines, "Test it again");
      const std::size_t asked_before = provider.prompts().size();
      const std::string shown = converse(lines, track);
      const std::vector<std::string> turns = text::split(shown, PROMPT);
      const std::string context = fmt::format("{} / {} / {}", failed, name_of(track), cancel);
      // The checks below look at the turn of the cancel and at the one after it. Stopping here
      // shows the whole conversation when one of them is not there.
      ASSERT_GT(turns.size(), before.size() + 2) << context << shown;
      EXPECT_THAT(turns.at(before.size() + 1),
                  HasSubstr(fmt::format("Let go of the {} “{}”: it was not tested.",
                                        track == Track::ORGANIZATION ? "rule" : "maxim", kept)))
          << context;
      const std::vector<std::string> prompts = provider.prompts();
      const auto rated_times = std::count_if(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                                             [](const std::string& prompt) { return text::contains(prompt, RATING); });
      // When the rating fails, that one call is the whole count. When the universalization fails,
      // the test stops before it comes to a rating, so there is none. One more in either case
      // would mean that the request after the cancel had tested something.
      EXPECT_EQ(rated_times, failed == "rating" ? 1 : 0) << context << ": nothing is tested again";
      EXPECT_THAT(shown, AllOf(Not(HasSubstr("Maxim integrated.")), Not(HasSubstr("[ORG COMMIT]")))) << context;
      // The request itself must find nothing to test, so this looks at its own turn and not only
      // at the text as a whole.
      EXPECT_THAT(turns.at(before.size() + 2), Not(HasSubstr("Testing it now."))) << context;
    }
  }
}

TEST_F(TerminalAnswers, AnOfferedPremiseIsSettledOnlyByConsentAndTheLineGoesOnToTheDialogue) {
  provider.when(ANALYST, Json{{"move", "RATIFY"}, {"premise_text", PREMISE}});
  run_table(
      {SITUATION, DETAIL},
      [](Answer kind, std::string_view) -> Matcher<std::string> {
        // The premise itself must stand under the heading, so a note about some other premise
        // would not do.
        const auto settled =
            HasSubstr(fmt::format("[Premise settled — won’t revisit without new information]\n  · {}", PREMISE));
        // Holds for consent too: settling the premise does not use the line up. It still goes to
        // the dialogue, and the offer is not put a second time.
        const auto heard = AllOf(HasSubstr("Routing to Phase 2"), HasSubstr(READ_BY_MODEL),
                                 Not(HasSubstr("Shall we treat it as settled? Say yes")));
        if (kind == Answer::CONSENT) return AllOf(settled, heard);
        return AllOf(Not(settled), heard);
      },
      Awaiting::PREMISE);
  // A word for the program works while a premise waits. It is one short word, so it is typed with
  // its "y", and the turn is still the one after the two earlier lines.
  EXPECT_THAT(answer({SITUATION, DETAIL}, "switch"), HasSubstr("Switched to the Org (Rights) track."));
}

TEST_F(TerminalAnswers, AYesThatSettlesAPremiseDoesNotAlsoRatifyTheStandingCandidate) {
  // The replies are given in turn: first a candidate is put, then a premise is offered beside it,
  // so both are open when the "yes" comes. The last reply is for the reading of that "yes".
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}},
                Json{{"move", "RATIFY"}, {"premise_text", PREMISE}}, Json{{"move", "QUESTION"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  const std::string shown = answer({SITUATION, DETAIL, "Promises bind even when costly."}, "yes");
  // The yes belongs to the question asked last. If it counted for the candidate as well, one word
  // would settle a premise and start a test that nobody asked for.
  EXPECT_THAT(shown, AllOf(HasSubstr("[Premise settled"), HasSubstr(READ_BY_MODEL), Not(HasSubstr("Testing it now.")),
                           Not(HasSubstr("Maxim integrated."))));
}

TEST_F(TerminalAnswers, AtTheOptionsANoOrAWordThatEndsTheListEndsItAndAnyOtherLineIsAnOption) {
  run_table(
      {"/decide", "Take the offer in Lyon", "Stay put."},
      [](Answer kind, std::string_view said) -> Matcher<std::string> {
        // Two options are given beforehand, so the next one noted has to be C.
        const auto noted = HasSubstr("[Option C noted");
        // A no, or a word that ends the list, ends it; a yes says that more are to come.
        if (kind == Answer::CONSENT) return AllOf(HasSubstr("tell me your reasoning"), Not(noted));
        // "No" answers whether the list is complete, not whether an option is good, so it leads to
        // the next option.
        if (kind == Answer::REFUSAL) return AllOf(HasSubstr("Tell me about the next option."), Not(noted));
        if (kind == Answer::CANCEL) return AllOf(HasSubstr("Comparison session ended."), Not(noted));
        // A line of answers that say neither, or a whole request, states no option; any other line does, a question
        // or a yes or a no with words of its own too.
        if (!may_be_content(said, Awaiting::OPTIONS_GIVEN)) {
          // The line is quoted back with the reason, so nothing that was typed disappears without
          // a word.
          return AllOf(HasSubstr(fmt::format("[Not noted as an option: “{}” reads as an answer or a request", said)),
                       Not(noted));
        }
        return HasSubstr("[Option C noted — 3 collected.]");
      },
      Awaiting::OPTIONS_GIVEN);
  // These open like an answer or sound like none at all, yet each says something of its own. The
  // "ready" after them must then find three options and move on to the reasoning.
  for (const char* said : {"Not yet, there is also moving abroad.", "Wait, one more: moving abroad.", "Do nothing.",
                           "I could also work remotely from here."}) {
    // Given to `converse` as they are: none of the lines is both under five words and without a
    // closing mark, except "ready", which the terminal knows.
    const std::string shown = converse({"/decide", "Take the offer in Lyon", "Stay put.", said, "ready"});
    EXPECT_THAT(shown, AllOf(HasSubstr("[Option C noted — 3 collected.]"), HasSubstr("tell me your reasoning")))
        << said;
  }
}

TEST_F(TerminalAnswers, AtTheReasonsConsentAssessesABareNoAsksWhatToCorrectAndAnyOtherLineRevises) {
  // Words from the prompt that turns the reasons into options. It is also the reader passed to
  // `run_table`, so the mark here means that this step, and not the analyst, held the line.
  constexpr auto RESTRUCTURE = "Logical Self-Defense";
  provider.when(
      RESTRUCTURE,
      Json{{"options", {{{"name", "Option A"}, {"stated_premises", {"Pay"}}, {"implicit_premises", {"Pay"}}}}}});
  // An empty list of impacts is enough, as the rows look at whether an assessment begins and not
  // at what it finds.
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  run_table(
      {"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters."},
      [](Answer kind, std::string_view said) -> Matcher<std::string> {
        switch (kind) {
          case Answer::CONSENT:
            return AllOf(HasSubstr("ASSESSING 2 OPTIONS"), Not(HasSubstr("[Revising…]")));
          case Answer::REFUSAL:
            // A bare no says that something is wrong but not what, so it is followed by a question
            // and starts neither a revision nor an assessment.
            return AllOf(HasSubstr("What should I correct?"), Not(HasSubstr("ASSESSING")),
                         Not(HasSubstr("[Revising…]")));
          case Answer::CANCEL:
            return AllOf(HasSubstr("Comparison session ended."), Not(HasSubstr("ASSESSING")));
          case Answer::NOT_AN_ANSWER:
            // A line of answers, or a yes or a no with words of its own, corrects nothing and assesses nothing.
            if (!may_be_content(said, Awaiting::REASONS)) {
              return AllOf(HasSubstr("That is neither a yes nor a correction, so nothing was assessed."),
                           Not(HasSubstr("ASSESSING")), Not(HasSubstr("[Revising…]")));
            }
            // A correction needs no further yes: it is sent to be worked in, and the assessment
            // follows in the same turn.
            return AllOf(HasSubstr("[Revising…]"), HasSubstr(READ_BY_MODEL), HasSubstr("ASSESSING 2 OPTIONS"));
        }
        return Not(testing::_);
      },
      Awaiting::REASONS, Track::INDIVIDUAL, [] {}, RESTRUCTURE);
}

TEST_F(TerminalAnswers, ACorrectionThatCouldNotBeAppliedAssessesNothing) {
  constexpr auto RESTRUCTURE = "Logical Self-Defense";
  // The first reply serves the reasons, the failure the correction that comes after them.
  provider.when(
      RESTRUCTURE,
      Json{{"options", {{{"name", "Option A"}, {"stated_premises", {"Pay"}}, {"implicit_premises", {"Pay"}}}}}},
      test::Reply::failure());
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  const std::string shown = converse({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters.",
                                      "The pay matters less than the family."});
  // The reading from before the correction is still there and could be assessed, but the person
  // has just said that it is wrong, so the failure must stop the assessment.
  EXPECT_THAT(shown, AllOf(HasSubstr("Revision failed, so nothing was assessed."), Not(HasSubstr("ASSESSING"))));
}

TEST_F(TerminalAnswers, AtTheEndOfAnExplorationConsentWrapsItUpAndAnyOtherLineGoesOnWithIt) {
  constexpr auto EXPLORER = "[EPISTEMIC EXPLORER]";
  // The classifier's reply sends the first line into an exploration. The thanks in the second line
  // then bring up the question whether to wrap it up.
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when(EXPLORER, Json{{"move", "analogy"}});
  const std::vector<std::string> before{"I wonder about replication.", "Thank you, that helps."};
  run_table(
      before,
      [](Answer kind, std::string_view) -> Matcher<std::string> {
        if (kind == Answer::CONSENT) return HasSubstr("[EXPLORATION EXIT]: Confirmed by user");
        // Written without the closing bracket, so that no form of the exit note gets past: a
        // cancel ends the exploration but distils nothing from it.
        if (kind == Answer::CANCEL) return AllOf(HasSubstr("Nothing distilled."), Not(HasSubstr("[EXPLORATION EXIT")));
        return AllOf(HasSubstr("[EXPLORATION RESUMED]"), Not(HasSubstr("[EXPLORATION EXIT")));
      },
      Awaiting::WRAP_UP, Track::INDIVIDUAL, [] {}, EXPLORER);
  // The question's own two answers.
  for (const char* said : {"distill it", "Please distill what we've found."})
    EXPECT_THAT(answer(before, said, Track::INDIVIDUAL, Awaiting::WRAP_UP), HasSubstr("[EXPLORATION EXIT]")) << said;
  // The Explorer is the reader here, so the mark shows that the line went on to it. The question
  // about wrapping up must not come again in the same turn.
  EXPECT_THAT(answer(before, "keep going", Track::INDIVIDUAL, Awaiting::WRAP_UP, EXPLORER),
              AllOf(HasSubstr("[EXPLORATION RESUMED]"), HasSubstr(READ_BY_MODEL), Not(HasSubstr("wrap up"))));
}

TEST_F(TerminalAnswers, AnExplorationThatTheLineResumedIsNotDistilledInTheSameTurn) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "analogy"}});
  std::vector<std::string> lines{"I wonder about replication."};
  // Seven more rounds make the exploration a long one before the thanks, so that a note on its
  // decay could follow when it is taken up again.
  for (int turn = 0; turn < 7; ++turn) lines.emplace_back("And what of the studies that failed to replicate?");
  lines.insert(lines.end(), {"Thank you, that helps.", "keep going"});
  const std::string shown = converse(lines);
  // Starts at the last resumption, and the check below stops at the next prompt, so only the rest
  // of that turn is looked at. If nothing was resumed, `substr` throws and the test fails.
  const std::string resumed = shown.substr(shown.rfind("[EXPLORATION RESUMED]"));
  EXPECT_THAT(text::before(resumed, PROMPT), AllOf(Not(HasSubstr("[EXPLORATION DECAY]")), Not(HasSubstr("DISTILL"))));
}

TEST_F(TerminalAnswers, AShortLineIsSentOnConsentDroppedOnANoAndAskedAboutAgainOtherwise) {
  for (const auto& [said, kind] : answers_at(Awaiting::SEND)) {
    // Two words without a closing mark bring up the terminal's check, and the row is the answer to
    // that check. The lines are therefore written out by hand: `typed` would put a "y" between
    // them.
    std::vector<std::string> lines{"few words", said};
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    // A row that decides nothing leaves the check open; this closes it before the conversation
    // ends.
    if (!decided) lines.emplace_back("n");
    const std::string shown = converse(lines);
    // Cut from the check onward, so that only what the row brought about is looked at.
    const std::string answered = shown.substr(shown.find("[Input check] Send 'few words'? (y/n): "));
    // The classification is shown once a line is on its way into the dialogue, so it tells whether
    // 'few words' was sent.
    EXPECT_EQ(answered.find("[CLASSIFICATION]") != std::string::npos, kind == Answer::CONSENT) << said;
    // The line is named and let go in words, never lost unseen.
    EXPECT_EQ(text::contains(answered, fmt::format("“{}” was not sent: say y to send 'few words', n to let it go, or "
                                                   "type it again.",
                                                   text::strip(said))),
              !decided)
        << said;
    // Holds for the undecided rows too, because the "n" added for them lets the line go in the
    // end.
    EXPECT_EQ(text::contains(answered, "[Input check] Not sent: 'few words'."), kind != Answer::CONSENT) << said;
  }
}

TEST_F(TerminalAnswers, ALineThatTheTerminalCutWhereABlankStoodIsToldAsCut) {
  // What the terminal kept of a longer line ends in a blank, which stripping would take for a shorter line.
  const std::string shown = converse({std::string(4094, 'a') + " ", "and the rest of it.", ""});
  // 4094 letters and the blank make 4095, the most the terminal keeps. Measured after stripping,
  // the line would be 4094 long and pass for a whole one, and the rest would come as a separate
  // line.
  EXPECT_THAT(shown,
              AllOf(HasSubstr("keeps only the first 4095 characters of a line"), Not(HasSubstr("[Input check]"))));
}

TEST_F(TerminalAnswers, AShortLineThatAnswersWhatWaitsIsNotTakenForASlip) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  // The failed rating gives "again" something to answer; the second reply lets it finish the test.
  provider.when(RATING, test::Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // "yep" and "again" are single words without a closing mark, which would normally be checked.
  // Each answers the question that waits, first the candidate and then the failed rating. A check
  // in between would take the next line as its own answer.
  const std::string shown = converse({SITUATION, DETAIL, "yep", "again"});
  EXPECT_THAT(shown,
              AllOf(Not(HasSubstr("[Input check]")), HasSubstr("Testing it now."), HasSubstr("Maxim integrated.")));
}

TEST_F(TerminalAnswers, AtTheWeldOnlyConsentCreatesTheProjectANoCancelsAndAnythingElseIsAskedAgain) {
  constexpr auto QUESTION = "Create this project in the graph? (y/n): ";
  graph.leaf("rota", "Kitchen cleaning", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  for (const auto& [said, kind] : answers_at(Awaiting::YES_OR_NO)) {
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    std::vector<std::string> lines{"Add Kitchen rota to the graph", said};
    if (kind == Answer::CONSENT) lines.insert(lines.end(), {"", "c"});  // the weld's own name, then cancel
    if (!decided) lines.emplace_back("n");
    const std::string shown = converse(lines, Track::ORGANIZATION);
    // An undecided row brings the question a second time, and the added "n" then answers it; a
    // decided one ends it at the first.
    EXPECT_EQ(times_asked(shown, QUESTION), decided ? 1u : 2u) << said;
    EXPECT_EQ(text::contains(shown, "CHARITABLE WELD: Connecting"), kind == Answer::CONSENT) << said;
    // Expected for the undecided rows as well, since their closing "n" cancels the project.
    EXPECT_EQ(text::contains(shown, "[CANCELLED]: Project creation aborted."), kind != Answer::CONSENT) << said;
    EXPECT_EQ(text::contains(shown, "Say y for yes or n for no."), !decided) << said;
  }
}

TEST_F(TerminalAnswers, AtAReconstructionConsentTestsItANoTheOriginalAndAnyOtherLineIsAskedAgain) {
  constexpr auto QUESTION = "Accept the reconstruction? (y/n, or type your own revision): ";
  constexpr auto ORIGINAL = "I keep my promises only while they cost me little";
  for (const auto& [said, kind] : answers_at(Awaiting::RECONSTRUCTION)) {
    std::vector<std::string> lines{fmt::format("/test virtue {}", ORIGINAL), said};
    // Each question after the test is let go.
    lines.insert(lines.end(), {"n", "n", "n"});
    // The lines after the row answer the questions that follow the test. Where the row decided
    // nothing, the first "n" goes to the reconstruction itself, which is offered again.
    const std::string shown = converse(lines);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    // The scripted reconstruction is MAXIM, while the person typed ORIGINAL. The heading [MAXIM]
    // therefore tells which of the two was tested: the first after a consent, the second after a
    // no.
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", MAXIM)));
        break;
      case Answer::REFUSAL:
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", ORIGINAL)));
        break;
      case Answer::CANCEL:
        // A no still tests the person's own wording; a cancel tests neither of the two.
        EXPECT_THAT(shown, AllOf(HasSubstr("[CANCELLED]: Nothing was tested."), Not(HasSubstr("[MAXIM]:"))));
        break;
      case Answer::NOT_AN_ANSWER:
        // Nothing is tested of it: a question is asked again, and a revision of one's own is shown back, to be
        // accepted in turn. The next line's no keeps the original.
        EXPECT_EQ(times_asked(shown, QUESTION), 2u);
        // Which of the two it is depends on the row: a text that could be a revision is quoted
        // back, anything else gets the explanation of the choices.
        EXPECT_THAT(shown, AnyOf(HasSubstr(fmt::format("Your revision: “{}”", said)), HasSubstr("Say y to test “")));
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", ORIGINAL)));
    }
  }
  // A whole request is no revision: it is named, never tested, and the offer waits.
  for (const char* said : {"Whatever you think.", "Give me a sec."}) {
    // The "y" comes after the refused request and takes the offer that still stands, so it is
    // MAXIM that is tested.
    const std::string shown = converse({fmt::format("/test virtue {}", ORIGINAL), said, "y", "n", "n"});
    EXPECT_THAT(
        shown, AllOf(HasSubstr(fmt::format("“{}” is no revision, so nothing was tested.", said)),
                     HasSubstr(fmt::format("[MAXIM]: {}\n", MAXIM)), Not(HasSubstr(fmt::format("[MAXIM]: {}", said)))));
  }
}

TEST_F(TerminalAnswers, ACancelAtAReconstructionLetsGoOfItAloneAndNamesTheCandidateThatStays) {
  constexpr auto ORIGINAL = "I keep my promises only while they cost me little";
  // Differs from MAXIM and from ORIGINAL, so that the rating prompt shows which of the three texts
  // was tested.
  constexpr auto RESTATED = "I will keep a promise only while keeping it costs me little.";
  // Puts a candidate on the table before /test is typed, so two things are open at once: the
  // reconstruction, and the candidate beneath it.
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const char* cancel : {"Cancel.", "Never mind.", "No, cancel."}) {
    SCOPED_TRACE(cancel);
    // Restated once, at /test; the test of the candidate then restates it as it stands.
    provider.when("logical clarification step", RESTATED, MAXIM);
    std::vector<std::string> lines{SITUATION, DETAIL, fmt::format("/test virtue {}", ORIGINAL), cancel};
    typed(lines, "yes", Awaiting::RATIFICATION);
    // Nothing typed before the "yes" may lead to a rating, so the first rating prompt after this
    // point belongs to the candidate's test.
    const std::size_t asked_before = provider.prompts().size();
    const std::string shown = converse(lines);
    EXPECT_THAT(shown,
                HasSubstr(fmt::format(
                    "[CANCELLED]: Nothing was tested. The dialogue's candidate “{}” stays on the table.", MAXIM)));
    // The yes that follows takes up the candidate named, and neither the reconstruction nor the original.
    const std::vector<std::string> prompts = provider.prompts();
    const auto rating = std::find_if(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                                     [](const std::string& prompt) { return text::contains(prompt, RATING); });
    // Has to stop the test when it fails, because the next line reads the prompt that was found.
    ASSERT_NE(rating, prompts.end());
    EXPECT_THAT(*rating, AllOf(HasSubstr(MAXIM), Not(HasSubstr(RESTATED)), Not(HasSubstr(ORIGINAL))));
  }
}

TEST_F(TerminalAnswers, AtACandidateEndConsentApprovesItAndAnythingElseRefinesIt) {
  constexpr auto REFINEMENT = "E2 SEED REFINEMENT";
  provider.when("E2 SEED DISTILLATION",
                Json{{"candidates", {{{"name", "Family"}, {"basal_connections", {"BOUGH_CARE"}}}}}});
  // The refinement is made to fail, so the candidate keeps its name and a remark ends in the note
  // that ‘Family’ is as it was. Whether a refinement was asked for is seen from the prompts.
  provider.when(REFINEMENT, test::Reply::failure());
  for (const auto& [said, kind] : answers_at(Awaiting::YES_OR_NO)) {
    // Chooses from the depth menu first; the narrative and "ready" then lead to the one candidate
    // that the script offers, and the row is the answer to it.
    std::vector<std::string> lines{"/explore", "1"};
    typed(lines, "My sister matters most.");
    typed(lines, "ready");
    typed(lines, said);
    // Counts over all conversations so far, so each row compares the number before its own with
    // the number after.
    const auto refinements = [&] {
      return std::ranges::count_if(provider.prompts(),
                                   [&](const std::string& prompt) { return text::contains(prompt, REFINEMENT); });
    };
    const auto before = refinements();
    const std::string shown = converse(lines);
    // A line of answers, or a yes or a no with words of its own, asks for no change; a cancel lets the candidate go.
    const bool remark = kind == Answer::NOT_AN_ANSWER && may_be_content(said, Awaiting::YES_OR_NO);
    EXPECT_EQ(refinements() > before, remark) << said << ": a remark refines the candidate";
    // The box's own words are heard whole with a closing mark or a courtesy: "Skip, please." skips.
    const bool skips = command_word(said) == "skip";
    // Neither a consent, a cancel nor a skip: a plain no and a line that decides nothing leave the
    // candidate alone, and a remark comes to the same because its refinement fails.
    EXPECT_EQ(text::contains(shown, "‘Family’ is as it was"),
              kind != Answer::CONSENT && kind != Answer::CANCEL && !skips)
        << said;
    EXPECT_EQ(text::contains(shown, "[E2]: Skipping ‘Family’."), skips) << said;
    EXPECT_EQ(text::contains(shown, "[E2]: Cancelled: ‘Family’ is let go, not written."), kind == Answer::CANCEL)
        << said;
  }
  // The words that leave the box are known in any case and with a closing mark; they must not be
  // taken for remarks on the candidate.
  for (const char* said : {"Done.", "DONE", "Exit."}) {
    std::vector<std::string> lines{"/explore", "1"};
    typed(lines, "My sister matters most.");
    typed(lines, "ready");
    typed(lines, said);
    EXPECT_THAT(converse(lines), AllOf(HasSubstr("[E2]: Exited."), Not(HasSubstr("‘Family’ is as it was")))) << said;
  }
}

TEST_F(TerminalAnswers, ALineThatIsNoAnswerToTheProposedRuleIsTheAnalystsAndNoCandidatesListHearsIt) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  // Each sounds like agreement but hedges it. For a rule that would bind others, that is not
  // consent, so the line goes to the analyst.
  for (const char* said : {"Yes, I guess so.", "Good enough, I suppose.", "Maybe that's my maxim."}) {
    // The notes that must be absent belong to the way a personal candidate is taken up. A line
    // that the rule's gate lets through must not be caught by that one and start a test there.
    EXPECT_THAT(answer({"Should I make the team work nights?", "Only when the orders are late."}, said,
                       Track::ORGANIZATION, Awaiting::RULE_CONFIRMATION),
                AllOf(HasSubstr(READ_BY_MODEL), Not(HasSubstr("Ratification detected")),
                      Not(HasSubstr("Testing it now.")), Not(HasSubstr("Verdict:"))))
        << said;
  }
  // What the candidate's gate hears for itself, the rule's own gate hears too, and confirms the rule through its audit.
  for (const char* said :
       {"Yes, I think so.", "Good enough.", "That's my maxim.", "yes that is my maxim", "Yes please test it"}) {
    // Confirmed by its own gate, the rule goes straight to the rights analysis. No analyst reads
    // the line, and the candidate's way is not taken here either.
    EXPECT_THAT(answer({"Should I make the team work nights?", "Only when the orders are late."}, said,
                       Track::ORGANIZATION, Awaiting::RULE_CONFIRMATION),
                AllOf(HasSubstr("Confirmed. Running rights analysis…"), Not(HasSubstr("Ratification detected")),
                      Not(HasSubstr(READ_BY_MODEL))))
        << said;
  }
}

TEST_F(TerminalAnswers, ACancelledRuleIsTestedByNoConsentAfterIt) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  for (const auto& [cancel, cancels] : answers_at(Awaiting::RULE_CONFIRMATION)) {
    // Takes from the table only the rows that cancel, so a new way of cancelling added there is
    // tried here with each consent.
    if (cancels != Answer::CANCEL) continue;
    for (const char* consent : {"yes", "Yes.", "Absolutely.", "Test it.", "Yes, that's what I mean."}) {
      std::vector<std::string> lines{"Should I make the team work nights?", "Only when the orders are late."};
      typed(lines, cancel, Awaiting::RULE_CONFIRMATION);
      typed(lines, consent, Awaiting::RULE_CONFIRMATION);
      const std::size_t asked_before = provider.prompts().size();
      const std::string shown = converse(lines, Track::ORGANIZATION);
      const std::vector<std::string> prompts = provider.prompts();
      const auto rated_times = std::count_if(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                                             [](const std::string& prompt) { return text::contains(prompt, RATING); });
      // The rule was let go before its first rating, so the count must be zero and not merely no
      // higher than before. A consent that found the old rule would show up here even if its words
      // on the screen were different.
      EXPECT_EQ(rated_times, 0) << cancel << " / " << consent;
      EXPECT_THAT(shown, AllOf(HasSubstr("Let go of the proposed rule"), Not(HasSubstr("Ratification detected")),
                               Not(HasSubstr("Testing it now.")), Not(HasSubstr("[ORG COMMIT]")),
                               Not(HasSubstr("Maxim integrated."))))
          << cancel << " / " << consent;
    }
  }
}

TEST_F(TerminalAnswers, AWordingThatWasLetGoIsTestedByNoRequestForTheTestAfterIt) {
  // The person's own wording stands in the conversation; what was put to them from it is let go, and a request for
  // the test must not find the wording there in its stead.
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  // Both wordings are complete enough to be tested as they stand, which makes them easy to pick up
  // again from the conversation.
  constexpr auto MEMBERS_OWN = "Members in the team shall work nights when the orders are late.";
  constexpr auto PERSONS_OWN = "I ought to keep it only while it costs me little.";
  const struct {
    const char* put;
    Track track;
    std::vector<std::string> before;
    // Where it is true, the "yes" in `before` has already led to one failed rating; where it is
    // false, the cancel comes before any rating.
    bool rating_fails;
    const char* let_go;
  } cases[]{
      {"a proposed rule",
       Track::ORGANIZATION,
       {"Should I make the team work nights?", MEMBERS_OWN},
       false,
       "Let go of the proposed rule"},
      {"a rule whose rating failed",
       Track::ORGANIZATION,
       {"Should I make the team work nights?", MEMBERS_OWN, "yes"},
       true,
       "Let go of the rule"},
      {"a maxim whose rating failed", Track::INDIVIDUAL, {SITUATION, PERSONS_OWN, "yes"}, true, "Let go of the maxim"},
  };
  for (const auto& [put, track, before, rating_fails, let_go] : cases) {
    for (const char* request : {"Test it.", "Let's test it.", "Run the test now."}) {
      SCOPED_TRACE(fmt::format("{} / {}", put, request));
      const Json rating = propose_on(track);
      if (rating_fails) {
        // The second reply is good, so a rating made by mistake after the cancel would go through
        // and show in both the count and the turn.
        provider.when(RATING, test::Reply::failure(), rating);
      } else {
        provider.when(RATING, rating);
      }
      std::vector<std::string> lines = before;
      // The same place is named for all three cases, though two of them wait after a failed
      // rating. It serves only to tell `typed` that a bare "Cancel" is an answer and needs no "y".
      typed(lines, "Cancel", Awaiting::RULE_CONFIRMATION);
      typed(lines, request, Awaiting::RATIFICATION);
      const std::size_t asked_before = provider.prompts().size();
      const std::string shown = converse(lines, track);
      const std::vector<std::string> prompts = provider.prompts();
      const auto rated_times = std::count_if(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                                             [](const std::string& prompt) { return text::contains(prompt, RATING); });
      EXPECT_EQ(rated_times, rating_fails ? 1 : 0) << "only the rating that failed";
      const std::vector<std::string> turns = text::split(shown, PROMPT);
      ASSERT_GT(turns.size(), before.size() + 2) << shown;
      // The cancel's turn must name the right thing, a proposed rule, a rule or a maxim, according
      // to how far it had come.
      EXPECT_THAT(turns.at(before.size() + 1), HasSubstr(let_go));
      EXPECT_THAT(turns.at(before.size() + 2),
                  AllOf(Not(HasSubstr("Ratification detected")), Not(HasSubstr("Testing it now.")),
                        Not(HasSubstr("[ORG COMMIT]")), Not(HasSubstr("Maxim integrated."))));
    }
  }
}

TEST_F(TerminalAnswers, ALineThatSpeaksToTheProgramIsNeverAnOptionACorrectionOrARevision) {
  constexpr auto RESTRUCTURE = "Logical Self-Defense";
  provider.when(
      RESTRUCTURE,
      Json{{"options", {{{"name", "Option A"}, {"stated_premises", {"Pay"}}, {"implicit_premises", {"Pay"}}}}}});
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  // Without a reply of its own, that prompt would match RESTRUCTURE as well and be given the
  // options in place of a sentence.
  provider.when("logical clarification step", MAXIM);  // whose prompt also names the method
  constexpr auto ORIGINAL = "I keep my promises only while they cost me little";
  for (const char* said : test::SPEAKS_TO_THE_PROGRAM) {
    SCOPED_TRACE(said);
    // `command_word` hears the word with a closing mark or a courtesy around it. These two end the
    // comparison; the others must leave it standing without adding to it.
    const bool leaves = text::is_one_of(command_word(said), {"done", "exit"});
    const std::string options =
        answer({"/decide", "Take the offer in Lyon", "Stay put."}, said, Track::INDIVIDUAL, Awaiting::OPTIONS_GIVEN);
    EXPECT_THAT(options, Not(HasSubstr("[Option C noted")));
    if (leaves) {
      EXPECT_THAT(options, HasSubstr("Comparison session ended."));
    }
    const std::string reasons = answer({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters."},
                                       said, Track::INDIVIDUAL, Awaiting::REASONS, RESTRUCTURE);
    EXPECT_THAT(reasons, Not(HasSubstr("[Revising…]")));
    if (leaves) {
      // A row that reads as consent at the reasons rightly starts the assessment, so it is left
      // out of this check.
      EXPECT_THAT(reasons, HasSubstr("Comparison session ended."));
    } else if (read_answer(said, Awaiting::REASONS) != Answer::CONSENT) {
      EXPECT_THAT(reasons, Not(HasSubstr("ASSESSING")));
    }
    // The row may leave the offer open, which takes one "n" more before the questions after the
    // test; hence four of them.
    const std::string reconstruction = converse({fmt::format("/test virtue {}", ORIGINAL), said, "n", "n", "n", "n"});
    EXPECT_THAT(reconstruction, Not(HasSubstr("Your revision:")));
  }
  // A word that only another gate lists, and a line that opens with a listed word, are content here.
  for (const char* said : {"Accept", "Pass", "Submit", "Commit", "Yes men get promoted.", "OK Corral rules apply."}) {
    EXPECT_THAT(
        answer({"/decide", "Take the offer in Lyon", "Stay put."}, said, Track::INDIVIDUAL, Awaiting::OPTIONS_GIVEN),
        HasSubstr("[Option C noted — 3 collected.]"))
        << said;
  }
  // Opens with "No" and is still a revision, because the rest of the sentence says something of
  // its own.
  EXPECT_THAT(
      converse({fmt::format("/test virtue {}", ORIGINAL), "No one works two nights running.", "n", "n", "n", "n"}),
      HasSubstr("Your revision: “No one works two nights running.”"));
}

TEST_F(TerminalAnswers, AfterATestThatCameToNoVerdictALineThatSpeaksToTheProgramIsNeverTheMaximOrTheRule) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    const bool organisation = track == Track::ORGANIZATION;
    const std::vector<std::string> before =
        organisation
            ? std::vector<std::string>{"Should I make the team work nights?", "Only when the orders are late.", "yes"}
            : std::vector<std::string>{SITUATION, DETAIL, "yes"};
    // Every row is tried on both tracks, as a new wording would be taken up differently: as a rule
    // on the one, as a maxim to confirm on the other.
    for (const char* said : test::SPEAKS_TO_THE_PROGRAM) {
      if (command_word(said) == "exit") continue;  // leaves the program, as "exit" does
      if (organisation) {
        provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
      } else {
        provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
      }
      // Set inside the loop, so that each conversation meets the failure first and has a good
      // rating left for a row that asks for the test again.
      provider.when(RATING, test::Reply::failure(),
                    organisation ? rated({"BOUGH_VITALITY"}, "NEUTRAL") : rated({"ROOT_JUSTICE"}, "NEUTRAL"));
      const std::string shown = answer(before, said, track, Awaiting::RATING_AGAIN);
      SCOPED_TRACE(fmt::format("{} / {}", name_of(track), said));
      // A wording that was taken up would be quoted in these marks, so the quoted line must be
      // absent along with the two sentences that announce it.
      EXPECT_THAT(shown, AllOf(Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Is this the maxim to test")),
                               Not(HasSubstr(fmt::format("“{}”", said)))));
      // Where it asks for the test again, it runs the test again on what waited.
      if (read_answer(said, Awaiting::RATING_AGAIN) == Answer::CONSENT) {
        EXPECT_THAT(shown, HasSubstr(organisation ? "[ORG COMMIT]" : "Maxim integrated."));
      }
    }
  }
}

TEST_F(TerminalAnswers, ALineThatIsNoAnswerToAnOfferedPremiseRatifiesNoStandingCandidate) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // At a candidate these would count as consent. Here a premise was offered last, so they answer a
  // question that is not being asked.
  for (const char* said : {"Good enough.", "That's my maxim.", "Test it."}) {
    // The second reply offers the premise and names the candidate again, so the candidate is as
    // present as it can be and must still not be tested.
    provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}},
                  Json{{"move", "RATIFY"}, {"premise_text", PREMISE}, {"candidate_maxim", MAXIM}},
                  Json{{"move", "QUESTION"}});
    const std::string shown = answer({SITUATION, DETAIL, "Promises bind even when costly."}, said);
    EXPECT_THAT(shown, AllOf(HasSubstr(READ_BY_MODEL), Not(HasSubstr("[Premise settled")),
                             Not(HasSubstr("Testing it now.")), Not(HasSubstr("Maxim integrated."))))
        << said;
  }
}

TEST_F(TerminalAnswers, AtTheGraphOfferConsentRecordsTheTestARefusalOrACancelLetsItGoAndAnythingElseIsAskedAgain) {
  constexpr auto QUESTION = "Would you like to record this in your graph? (y/n): ";
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  std::vector<std::pair<const char*, Answer>> rows = answers_at(Awaiting::GRAPH_OFFER);
  // The question's own words are added to the table's rows; "maybe later" counts as a no, so it is
  // not asked again.
  rows.insert(rows.end(), {{"add it", Answer::CONSENT}, {"skip", Answer::REFUSAL}, {"maybe later", Answer::REFUSAL}});
  for (const auto& [said, kind] : rows) {
    // The "y" accepts the reconstruction and lets the test run; the row then answers the offer
    // that follows the test.
    std::vector<std::string> lines{"/test virtue I keep my promises only while they cost me little", "y", said};
    if (kind == Answer::NOT_AN_ANSWER) lines.emplace_back("n");
    lines.insert(lines.end(), {"n", "n"});
    const std::string shown = converse(lines);
    // Either note shows that the recording was carried out; which one appears depends on whether
    // the test left any impact to write.
    const bool recorded =
        text::contains(shown, "[*] No impact data to write.") || text::contains(shown, "[*] Graph updated.");
    EXPECT_EQ(recorded, kind == Answer::CONSENT) << said;
    EXPECT_EQ(times_asked(shown, QUESTION), kind == Answer::NOT_AN_ANSWER ? 2u : 1u) << said;
    EXPECT_EQ(text::contains(shown, "Say y or ‘add it’ to record it"), kind == Answer::NOT_AN_ANSWER) << said;
  }
}

TEST_F(TerminalAnswers, TheExplorersDepthMenuHearsOnlyItsChoicesAndKeepsAnyOtherLineForTheExplorer) {
  constexpr auto NARRATIVE = "My sister matters most to me, and my work.";
  // The narrative is typed where a depth is expected. It must neither choose a depth nor be lost:
  // after the "2" it is shown as the person's first line and reaches the Explorer.
  const std::string shown = converse({"/explore", NARRATIVE, "2", "done"});
  EXPECT_THAT(shown, AllOf(HasSubstr("Say 1, 2 or 3, or press Enter for the default depth."),
                           HasSubstr(fmt::format("You > {}", NARRATIVE)),
                           HasSubstr("[EXPLORER]: Session ended. Nothing written to graph.")));
  EXPECT_THAT(provider.prompts(), testing::Contains(HasSubstr(NARRATIVE))) << "the Explorer heard it";
}

TEST_F(TerminalAnswers, ACancelAtTheDepthMenuOrAYesOrNoQuestionSaysWhatWasNotDoneAndAnAnswerThereIsNoFirstAnswer) {
  for (const char* cancel : {"Cancel.", "Never mind, forget it."}) {
    // No depth was chosen yet, so the message speaks of an exploration that never began and not of
    // a session that ended.
    const std::string shown = converse({"/explore", cancel});
    EXPECT_THAT(shown, AllOf(HasSubstr("[EXPLORER]: Cancelled: no exploration was begun"),
                             Not(HasSubstr("[EXPLORER]: Session ended."))))
        << cancel;
  }
  const std::string answered =
      converse({"/explore", "Nah.", "Done.", "Go for it.", "Let me think.", "Hang on.", "2", "done"});
  // Once for each of the five lines before the "2", so none of them picked a depth or closed the
  // menu.
  EXPECT_EQ(times_asked(answered, "That reads as an answer, not as a choice"), 5u);
  for (const char* said : {"Nah.", "Done.", "Go for it.", "Let me think.", "Hang on."}) {
    // A line that could be a narrative is kept for the Explorer, as in the test before. These are
    // plain answers and must not turn up as the first thing said to it.
    EXPECT_THAT(answered, Not(HasSubstr(fmt::format("You > {}", said)))) << said;
  }
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // The note quotes the question that was cancelled, so it is clear which step was not done
  // although the test itself was.
  EXPECT_THAT(converse({"/test virtue I keep my promises only while they cost me little", "y", "Cancel.", "n", "n"}),
              HasSubstr("[CANCELLED]: Not done: “Would you like to record this in your graph?”"));
}

TEST_F(TerminalAnswers, AQuestionOfTheExplorerHearsItsRowAndLeavingSaysWhatItDrops) {
  constexpr auto NARRATIVE = "My sister matters most to me, and my work.";
  // Looks through the prompts each time it is called; the line that this leaves out, "Give me a
  // sec.", is checked by the note that quotes it.
  const auto answers_heard = [&] {
    return std::ranges::count_if(provider.prompts(), [](const std::string& prompt) {
      return text::contains(prompt, "Never mind") || text::contains(prompt, "Let me think") ||
             text::contains(prompt, "What do you mean");
    });
  };
  const std::string asked =
      converse({"/explore", "2", "Let me think.", "What do you mean?", "Give me a sec.", NARRATIVE, "Never mind."});
  // One note each for the three requests; the narrative after them is recorded, and the cancel has
  // a message of its own.
  EXPECT_EQ(times_asked(asked,
                        "asks something of the dialogue and is no answer to the Explorer's question, so nothing "
                        "was recorded."),
            3u);
  EXPECT_THAT(asked, HasSubstr("“Give me a sec.” asks something of the dialogue"));
  EXPECT_THAT(asked, HasSubstr("[EXPLORER]: Cancelled: the exploration ended, and nothing was written to your graph."));
  EXPECT_EQ(answers_heard(), 0) << "no line that says nothing of its own reaches the Explorer";
  EXPECT_THAT(provider.prompts(), testing::Contains(HasSubstr(NARRATIVE)));
  // Each run ends with a quit of its own.
  EXPECT_THAT(converse({"/decide", "Take the offer in Lyon", "Stay put."}),
              HasSubstr("[WISDOM]: Leaving drops the comparison and the 2 options collected for it."));
  // Counts one answer: the narrative is dropped with the exploration, and the "Quit." itself is no
  // answer.
  EXPECT_THAT(converse({"/explore", "2", NARRATIVE, "Quit."}),
              HasSubstr("[EXPLORER]: Leaving drops the exploration and its narrative (1 answer); nothing was written "
                        "to your graph."));
}

/// Each conversation ends with a quit of its own.
TEST_F(TerminalAnswers, QuittingWhereAMaximWaitsSaysWhatItDrops) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  // The conversation ends while the candidate still waits for its first yes, and the note quotes
  // what is lost.
  EXPECT_THAT(
      converse({SITUATION, DETAIL}),
      HasSubstr(fmt::format("[*] Leaving drops “{}”, which waited for your answer; it was not tested.", MAXIM)));
  // The "yes" meets the failure, and the quit comes before the second reply is needed. The note
  // therefore says that the maxim waited to be tested again, not that it waited for an answer.
  provider.when(RATING, test::Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  EXPECT_THAT(
      converse({SITUATION, DETAIL, "yes"}),
      HasSubstr(fmt::format("[*] Leaving drops “{}”, which waited to be tested again; it was not tested.", MAXIM)));
}

TEST_F(TerminalAnswers, AtDecideAWholeRequestIsAskedAgainAndContentOfCommonWordsIsTaken) {
  const std::vector<std::string> two{"/decide", "Take the offer in Lyon", "Stay put."};
  // Each begins with, or is made of, words that also occur in answers, but taken whole it says
  // something that can be an option.
  for (const char* said :
       {"Sure, lying is sometimes kind.", "I will keep it.", "Why lie when the truth works?", "Keep going."}) {
    std::vector<std::string> lines = two;
    lines.emplace_back(said);
    EXPECT_THAT(converse(lines), HasSubstr("[Option C noted — 3 collected.]")) << said;
  }
  // Whole requests to the dialogue, with nothing in them that could be compared as an option.
  for (const char* said : {"Give me a sec.", "Whatever you think.", "Drop it."}) {
    std::vector<std::string> lines = two;
    lines.emplace_back(said);
    EXPECT_THAT(converse(lines),
                AllOf(HasSubstr(fmt::format("[Not noted as an option: “{}”", said)), Not(HasSubstr("[Option C noted"))))
        << said;
  }
  // A command is a command here too, and never an option.
  EXPECT_THAT(converse({"/decide", "Take the offer in Lyon", "Stay put.", "/myends"}),
              AllOf(Not(HasSubstr("[Option C noted")), Not(HasSubstr("Option C — /myends"))));
  // At "tell me your reasoning", a whole request is no reasoning and is sent nowhere.
  const std::string shown =
      converse({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "Please do.", "Let me think."});
  // Once for each of the two requests, so the step waits through both and goes on asking for the
  // reasoning.
  EXPECT_EQ(times_asked(shown, "says nothing of why you are drawn to an option"), 2u);
  // What is shown does not prove that nothing was sent; this checks that no prompt carrying the
  // person's arguments holds the request.
  EXPECT_THAT(provider.prompts(), Not(Contains(AllOf(HasSubstr("PERSON'S ARGUMENTS"), HasSubstr("Please do.")))));
}

TEST_F(TerminalAnswers, ARestatementThatIsNoSentenceIsNotOffered) {
  constexpr auto ORIGINAL = "I keep my promises only while they cost me little";
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // A structured reply, a list of two lines and a single word: none of them is one sentence that
  // could stand as a maxim.
  for (const char* reply : {R"({"options":[{"name":"Take the job"}],"cross_tensions":[]})",
                            "- I keep promises.\n- I break them when costly.", "Promises."}) {
    provider.when("logical clarification step", reply);
    // There is no offer to answer, so the "n" lines go to the questions after the test, and the
    // person's own wording is tested at once.
    const std::string shown = converse({fmt::format("/test virtue {}", ORIGINAL), "n", "n", "n"});
    EXPECT_THAT(shown, AllOf(HasSubstr(UNREAD_RESTATEMENT), Not(HasSubstr("Accept the reconstruction?")),
                             HasSubstr(fmt::format("[MAXIM]: {}\n", ORIGINAL))))
        << reply;
  }
}

TEST_F(TerminalAnswers, ARevisionCutAtTheTerminalsLimitIsToldAsCutAndTakenWhole) {
  std::string cut;
  while (cut.size() < 4095) cut += "No one works two nights running. ";
  // 125 sentences of 33 characters make 4125. Cut to 4095, the text keeps 124 of them and "No "
  // from the next, so it stops in mid-sentence and on a blank.
  cut.resize(4095);
  // After a cut line the terminal takes the rest until an empty line, so the second line and the
  // "" belong to the revision and answer no question.
  const std::string shown = converse({"/test virtue I keep my promises only while they cost me little", cut,
                                      "and the rest of it.", "", "n", "n", "n", "n"});
  // The closing mark right after the last words shows that the revision quoted back runs to the
  // end of the added line, and not only to the cut.
  EXPECT_THAT(shown, AllOf(HasSubstr("keeps only the first 4095 characters of a line"),
                           HasSubstr("and the rest of it.”"), HasSubstr("Your revision: “No one works")));
}

}  // namespace
}  // namespace orrivane
