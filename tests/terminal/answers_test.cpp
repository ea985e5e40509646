#include <gmock/gmock.h>

#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/terminal/in_process.h"
#include "tests/terminal/script.h"

namespace orrivane {
namespace {

using namespace test::script;
using test::ANSWERS;
using testing::AllOf;
using testing::HasSubstr;
using testing::Matcher;
using testing::Not;

constexpr auto PROMPT = "\nPerson > ";
constexpr auto SITUATION = "Should I break my promise to my sister?";
constexpr auto DETAIL = "It has become very costly to keep.";
constexpr auto PREMISE = "A promise creates a claim in the one who was promised";

/// Every row of the table, typed at each question that waits for an answer in the terminal, in a conversation of its
/// own: what each kind of answer does there.
class TerminalAnswers : public test::InProcessTerminal {
 protected:
  TerminalAnswers() { script_dialogue(provider); }

  /// What the turn of `said` showed, after the `before` that led to the question. A few words that may be a slip
  /// are sent when the terminal asks.
  std::string answer(std::vector<std::string> before, std::string_view said, Track track = Track::INDIVIDUAL) {
    std::vector<std::string> lines;
    for (const std::string& line : before) typed(lines, line);
    typed(lines, std::string(said));
    const std::string shown = converse(lines, track);
    const std::vector<std::string> turns = text::split(shown, PROMPT);
    return turns.at(before.size() + 1);
  }

  /// Runs every row at one question: `effect` gives what its kind must do there.
  void run_table(
      const std::vector<std::string>& before, const std::function<Matcher<std::string>(Answer)>& effect,
      Track track = Track::INDIVIDUAL, const std::function<void()>& script = [] {}) {
    for (const auto& [said, kind] : ANSWERS) {
      script();
      EXPECT_THAT(answer(before, said, track), effect(kind)) << "“" << said << "” (" << name_of(kind) << ")";
    }
  }

  /// The terminal checks a short line without a full stop before it sends it.
  static void typed(std::vector<std::string>& lines, const std::string& line) {
    lines.push_back(line);
    const std::string lowered = text::lower(line);
    const bool exempt = text::is_one_of(lowered, {"y", "n", "yes", "no", "ready", "done", "quit", "exit", "help"});
    if (!exempt && !line.starts_with('/') && text::words(line).size() < 5 && !text::contains_any(line, {".", "!", "?"}))
      lines.emplace_back("y");
  }
};

TEST_F(TerminalAnswers, AtTheRuleConfirmationOnlyConsentConfirmsAndOnlyANewWordingIsProposed) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  run_table(
      {"Should I make the team work nights?", "Only when the orders are late."},
      [](Answer kind) -> Matcher<std::string> {
        switch (kind) {
          case Answer::CONSENT:
            return AllOf(HasSubstr("Confirmed. Running rights analysis…"), HasSubstr("[ORG COMMIT]: 'Managers"));
          case Answer::NEW_WORDING:
            return AllOf(HasSubstr("The proposed rule is now: “"), Not(HasSubstr("Confirmed.")));
          default:
            return AllOf(HasSubstr(fmt::format("The proposed rule is: “{}”\n\nWhat adjustment would you like", RULE)),
                         Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Confirmed.")));
        }
      },
      Track::ORGANIZATION);
}

TEST_F(TerminalAnswers, AtTheCandidateConsentTestsItAtOnceAndADoubtIsAskedAgain) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  run_table({SITUATION, DETAIL}, [](Answer kind) -> Matcher<std::string> {
    switch (kind) {
      case Answer::CONSENT:
        return AllOf(HasSubstr("Testing it now."), HasSubstr("Maxim integrated."));
      case Answer::NOT_SURE:
        return AllOf(HasSubstr("Shall we test it as it stands?"), Not(HasSubstr("[PHASE 2 MOVE]")),
                     Not(HasSubstr("Testing it now.")));
      default:  // The dialogue goes on with it.
        return AllOf(HasSubstr("[PHASE 2 MOVE]"), Not(HasSubstr("Testing it now.")));
    }
  });
}

TEST_F(TerminalAnswers, AfterARatingThatNeverCameConsentRatesTheKeptMaximAgain) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  run_table(
      {SITUATION, DETAIL, "yes"},
      [](Answer kind) -> Matcher<std::string> {
        switch (kind) {
          case Answer::CONSENT:
            return AllOf(HasSubstr("Maxim integrated."), Not(HasSubstr("No rating came back")));
          case Answer::NEW_WORDING:
            return AllOf(HasSubstr(fmt::format("Is this the maxim to test, in place of “{}”", MAXIM)),
                         Not(HasSubstr("Maxim integrated.")));
          default:
            return AllOf(HasSubstr(fmt::format("No rating came back from the model for the maxim “{}”", MAXIM)),
                         Not(HasSubstr("Maxim integrated.")));
        }
      },
      Track::INDIVIDUAL, [&] { provider.when(RATING, test::Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL")); });
}

TEST_F(TerminalAnswers, AnOfferedPremiseIsSettledOnlyByConsent) {
  provider.when(ANALYST, Json{{"move", "RATIFY"}, {"premise_text", PREMISE}});
  run_table({SITUATION, DETAIL}, [](Answer kind) -> Matcher<std::string> {
    switch (kind) {
      case Answer::CONSENT:
        return AllOf(
            HasSubstr(fmt::format("[Premise settled — won’t revisit without new information]\n  · {}", PREMISE)),
            HasSubstr("Routing to Phase 2"));
      case Answer::NOT_SURE:
        return AllOf(
            HasSubstr(fmt::format("The case for this seems established: {}. Shall we treat it as settled?", PREMISE)),
            Not(HasSubstr("Routing to Phase")));
      default:  // Let go, and the line is heard as the dialogue's next.
        return AllOf(Not(HasSubstr("[Premise settled")), HasSubstr("Routing to Phase 2"));
    }
  });
  EXPECT_THAT(answer({SITUATION, DETAIL}, "switch"), HasSubstr("Switched to the Org (Rights) track."));
}

TEST_F(TerminalAnswers, AtTheOptionsConsentOrANoBeginsTheComparisonAndOnlyAWordingIsAnOption) {
  run_table({"/decide", "Take the offer in Lyon", "Stay put."}, [](Answer kind) -> Matcher<std::string> {
    switch (kind) {
      case Answer::CONSENT:
      case Answer::REFUSAL:
        return HasSubstr("tell me your reasoning");
      case Answer::NEW_WORDING:
        return HasSubstr("[Option C noted — 3 collected.]");
      default:
        return AllOf(HasSubstr("[Not noted as an option.]"), HasSubstr("Any more options, or say ‘ready’"));
    }
  });
}

TEST_F(TerminalAnswers, AtTheReasonsConsentAssessesAndACorrectionRevises) {
  provider.when(
      "Logical Self-Defense",
      Json{{"options", {{{"name", "Option A"}, {"stated_premises", {"Pay"}}, {"implicit_premises", {"Pay"}}}}}});
  provider.when("OPTION: “Option", Json{{"impacts", Json::array()}});
  run_table({"/decide", "Take the offer in Lyon", "Stay put.", "ready", "The pay matters."},
            [](Answer kind) -> Matcher<std::string> {
              switch (kind) {
                case Answer::CONSENT:
                  return AllOf(HasSubstr("ASSESSING 2 OPTIONS"), Not(HasSubstr("[Revising…]")));
                case Answer::REFUSAL:
                case Answer::NEW_WORDING:
                  return AllOf(HasSubstr("[Revising…]"), HasSubstr("ASSESSING 2 OPTIONS"));
                default:
                  return AllOf(HasSubstr("Does this capture your reasoning?"), Not(HasSubstr("ASSESSING")));
              }
            });
}

TEST_F(TerminalAnswers, AtTheEndOfAnExplorationOnlyConsentWrapsItUp) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "analogy"}});
  run_table({"I wonder about replication.", "Thank you, that helps."}, [](Answer kind) -> Matcher<std::string> {
    switch (kind) {
      case Answer::CONSENT:
        return HasSubstr("[EXPLORATION EXIT]: Confirmed by user");
      case Answer::NOT_SURE:
        return AllOf(HasSubstr("or would you like to keep going?"), Not(HasSubstr("[EXPLORATION")));
      default:
        return HasSubstr("[EXPLORATION RESUMED]");
    }
  });
}

TEST_F(TerminalAnswers, AShortLineIsSentOnConsentDroppedOnANoAndAskedAboutAgainOtherwise) {
  for (const auto& [said, kind] : ANSWERS) {
    std::vector<std::string> lines{"few words", said};
    const bool decided = kind == Answer::CONSENT || kind == Answer::REFUSAL;
    if (!decided) lines.emplace_back("n");
    const std::string shown = converse(lines);
    const std::string answered = shown.substr(shown.find("[Input check] Send 'few words'? (y/n): "));
    EXPECT_EQ(answered.find("[CLASSIFICATION]") != std::string::npos, kind == Answer::CONSENT) << said;
    EXPECT_EQ(answered.find("Say y to send 'few words', or n to let it go.") != std::string::npos, !decided) << said;
  }
}

/// How often the question was asked in what was shown.
std::size_t times_asked(const std::string& shown, std::string_view question) {
  return text::split(shown, question).size() - 1;
}

TEST_F(TerminalAnswers, AtTheWeldOnlyConsentCreatesTheProjectANoCancelsAndAnythingElseIsAskedAgain) {
  constexpr auto QUESTION = "Create this project in the graph? (y/n): ";
  graph.leaf("rota", "Kitchen cleaning", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  for (const auto& [said, kind] : ANSWERS) {
    const bool decided = kind == Answer::CONSENT || kind == Answer::REFUSAL;
    std::vector<std::string> lines{"Add Kitchen rota to the graph", said};
    if (kind == Answer::CONSENT) lines.insert(lines.end(), {"", "c"});  // the weld's own name, then cancel
    if (!decided) lines.emplace_back("n");
    const std::string shown = converse(lines, Track::ORGANIZATION);
    EXPECT_EQ(times_asked(shown, QUESTION), decided ? 1u : 2u) << said;
    EXPECT_EQ(text::contains(shown, "CHARITABLE WELD: Connecting"), kind == Answer::CONSENT) << said;
    EXPECT_EQ(text::contains(shown, "[CANCELLED]: Project creation aborted."), kind != Answer::CONSENT) << said;
  }
}

TEST_F(TerminalAnswers, AtAReconstructionConsentTestsItANoTheOriginalAWordingItselfAndADoubtIsAskedAgain) {
  constexpr auto QUESTION = "Accept the reconstruction? (y/n, or type your own revision): ";
  constexpr auto ORIGINAL = "I keep my promises only while they cost me little";
  for (const auto& [said, kind] : ANSWERS) {
    std::vector<std::string> lines{fmt::format("/test virtue {}", ORIGINAL), said};
    // Each question after the test is let go.
    lines.insert(lines.end(), {"n", "n", "n"});
    const std::string shown = converse(lines);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", MAXIM)));
        break;
      case Answer::REFUSAL:
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", ORIGINAL)));
        break;
      case Answer::NEW_WORDING:
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", said)));
        break;
      default:  // Asked again, where the next line's no keeps the original.
        EXPECT_EQ(times_asked(shown, QUESTION), 2u);
        EXPECT_THAT(shown, HasSubstr(fmt::format("[MAXIM]: {}\n", ORIGINAL)));
    }
  }
}

TEST_F(TerminalAnswers, AtACandidateEndConsentApprovesItAndAnythingElseRefinesIt) {
  constexpr auto REFINEMENT = "E2 SEED REFINEMENT";
  provider.when("E2 SEED DISTILLATION",
                Json{{"candidates", {{{"name", "Family"}, {"basal_connections", {"BOUGH_CARE"}}}}}});
  provider.when(REFINEMENT, test::Reply::failure());
  for (const auto& [said, kind] : ANSWERS) {
    std::vector<std::string> lines{"/explore", "1"};
    typed(lines, "My sister matters most.");
    typed(lines, "ready");
    typed(lines, said);
    const auto refinements = [&] {
      return std::ranges::count_if(provider.prompts(),
                                   [&](const std::string& prompt) { return text::contains(prompt, REFINEMENT); });
    };
    const auto before = refinements();
    const std::string shown = converse(lines);
    EXPECT_EQ(refinements() > before, kind != Answer::CONSENT) << said << ": a remark refines the candidate";
    EXPECT_EQ(text::contains(shown, "‘Family’ is as it was"), kind != Answer::CONSENT) << said;
  }
}

}  // namespace
}  // namespace orrivane
