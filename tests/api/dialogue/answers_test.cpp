/*
 * Plays web dialogues against a scripted provider and checks what a line typed at a waiting
 * question does: whether it tests the maxim or rule, reaches the analyst, lets something go or has
 * the question asked again. The table tests take rows from answers_at for one question, open a
 * session per row, lead it to that question and branch on the kind of answer. Sessions within a
 * test share a graph and a provider, whose prompts and searches pile up, so a test takes a count
 * just before the answer and looks only at what came after it.
 */
#include <optional>

#include "session/manager.h"
#include "support/text.h"
#include "tests/api/dialogue/fixture.h"
#include "tests/engine/socratic/answer_cases.h"

namespace orrivane::test {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::Contains;
using testing::Eq;
using testing::Matcher;
using testing::Optional;

// The group analyst is scripted to return this as its candidate, and a test looks for it word for
// word in the proposal shown to the member.
constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
// Fragments of the two analysts' prompts. The same fragment scripts the analyst's reply and counts
// how often the analyst was asked, so a change to the prompt's wording must be followed here.
constexpr auto ANALYST = "Set graph_ready to true only";
constexpr auto INDIVIDUAL_ANALYST = "\"recalled_premise\"";

/// Every row of the table, typed at each question that waits for an answer in the web dialogue, in a session of its
/// own: what each kind of answer does there.
class WebAnswers : public WebDialogue {
 protected:
  /// The reply to `said`, after `before` led to the question, and whether the analyst was asked about it.
  std::pair<Json, bool> answer(const std::vector<std::string>& before, std::string_view said,
                               std::string_view analyst) {
    for (const std::string& line : before) turn(line);
    const auto analyses = [&] {
      return std::ranges::count_if(provider.prompts(),
                                   [&](const std::string& prompt) { return text::contains(prompt, analyst); });
    };
    // Counted after the leading lines, since those may have asked the analyst too; only a call
    // made for `said` can raise the number.
    const auto before_it = analyses();
    const Json reply = turn(said);
    return {reply, analyses() > before_it};
  }

  /// A group graph with two members' Leaves, whose analyst answers with `move` on the coordinators' rule; the briefing
  /// is given at the first session of ann's.
  void brief_the_group(std::string_view move) {
    graph.emplace("org");
    // The two Leaves have different contributors, which makes ann and bo both members of the
    // group.
    graph->leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    graph->leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    provider.when("Produce the structured case context now.", "Our cooperative is short of money.");
    provider.when("IIS AUDIT REQUIREMENTS", "GRAPH COMPLETE");
    provider.when(ANALYST, Json{{"move", move},
                                {"graph_ready", move == "CONFIRM"},
                                {"candidate_maxim", RULE},
                                {"latent_end", "balance the budget"},
                                {"generalized_principle", "Services may end when funds do."},
                                {"slot_fills",
                                 {{"role", "Coordinators"},
                                  {"action", "end home visits"},
                                  {"conditions", "the budget is short"},
                                  {"affected", "families"}}}});
    // A newly made graph has no briefing yet, so the next open_as_ann must give it.
    briefed_ = false;
  }
  // Opens a fresh session for ann and leaves it ready for the first line of the dialogue. The
  // graph outlives the session, so the "Ready" turn is needed only once after brief_the_group;
  // sent again in a later session it would count as a line of the dialogue.
  void open_as_ann() {
    id = service.open_as_member("ann");
    if (briefed_) return;
    EXPECT_THAT(say("Ready"), StartsWith("Briefing captured and consolidated"));
    briefed_ = true;
  }

  // Empty until a test makes the graph it needs, "individual" or "org"; it must be made before a
  // session is opened on it.
  std::optional<Graph> graph;

 private:
  bool briefed_ = false;
};

/// The maxim that the last rating was asked about, or nothing when none was asked after `since` prompts.
std::optional<std::string> rated_after(const ScriptedProvider& provider, std::size_t since) {
  // Walks back from the newest prompt, with `i` one past the prompt it reads so that the unsigned
  // index can't pass below zero. With six prompts and `since` at 4, it reads prompts 5 and 4 and
  // stops. The result is the whole prompt, so callers look for the maxim inside it.
  const std::vector<std::string> prompts = provider.prompts();
  for (std::size_t i = prompts.size(); i > since; --i) {
    if (text::contains(prompts[i - 1], MAXIM_RATING)) return prompts[i - 1];
  }
  return std::nullopt;
}

// Each row gets its own session but the same script. The proposing reply is the only one the
// analyst has, so every session that reaches it is offered the same candidate.
TEST_F(WebAnswers, AtTheCandidateConsentTestsItInThatTurnAndEveryOtherLineReachesTheModel) {
  graph.emplace("individual");
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}});
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const auto& [said, kind] : answers_at(Awaiting::RATIFICATION)) {
    id = service.open();
    // The first line opens the matter, and the second draws the proposal, which leaves the
    // candidate waiting when `said` is typed.
    const auto [reply, asked] =
        answer({"Should I tell my sister the truth?", "She relies on me, and I want to keep her trust."}, said,
               INDIVIDUAL_ANALYST);
    const std::string response = json::text(reply, "response");
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    if (kind == Answer::CONSENT) {
      // The reply is the test's.
      EXPECT_TRUE(reply["verdict"].is_string());
      // A consent goes straight to the rating; the analyst isn't asked about it in that turn.
      EXPECT_FALSE(asked);
    } else {
      EXPECT_EQ(reply["phase"], 2);
      EXPECT_THAT(response, AllOf(Not(HasSubstr("Testing it now.")), Not(HasSubstr("Shall we test it"))));
      EXPECT_TRUE(asked);
      // Being asked is not enough: the analyst's prompt must also carry the person's line as it
      // was typed.
      EXPECT_THAT(provider.prompts(), Contains(AllOf(HasSubstr(INDIVIDUAL_ANALYST), HasSubstr(said))));
    }
  }
}

// Two things are open here when the yes comes, a candidate and a premise put after it. The yes
// belongs to the later question, and the candidate must stay untested.
TEST_F(WebAnswers, AYesThatSettlesAPremiseDoesNotAlsoTestTheStandingCandidate) {
  constexpr auto PREMISE = "A promise creates a claim in the one who was promised";
  graph.emplace("individual");
  // The replies are used in order: the second line draws the proposal, the third the premise to
  // ratify, and the yes the closing question.
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}},
                Json{{"move", "RATIFY"}, {"premise_text", PREMISE}}, Json{{"move", "QUESTION"}});
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  id = service.open();
  turn("Should I tell my sister the truth?");
  turn("She relies on me, and I want to keep her trust.");
  turn("Promises bind even when costly.");
  // Taken once the premise has been put, so that a rating found later could only come from the
  // yes.
  const std::size_t before = provider.prompts().size();
  const auto [reply, asked] = answer({}, "yes", INDIVIDUAL_ANALYST);
  EXPECT_TRUE(reply["verdict"].is_null());
  EXPECT_EQ(rated_after(provider, before), std::nullopt) << "nothing was tested";
  EXPECT_TRUE(asked) << "the analyst reads the line";
  // The leading dash and the line break match an entry in a list, so a mere mention of the premise
  // elsewhere in the prompt would not do.
  EXPECT_THAT(provider.prompts(),
              Contains(AllOf(HasSubstr(INDIVIDUAL_ANALYST), HasSubstr(fmt::format("  - {}\n", PREMISE)))))
      << "as settled ground";
}

TEST_F(WebAnswers, AYesToAPremiseWhoseAnalysisWentUnansweredSettlesItWhenSaidAgain) {
  constexpr auto PREMISE = "A promise creates a claim in the one who was promised";
  graph.emplace("individual");
  // One failure stands between the premise and the question: the first yes meets it, and the
  // second yes gets the last reply.
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}},
                Json{{"move", "RATIFY"}, {"premise_text", PREMISE}}, Reply::failure(), Json{{"move", "QUESTION"}});
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  id = service.open();
  turn("Should I tell my sister the truth?");
  turn("She relies on me, and I want to keep her trust.");
  turn("Promises bind even when costly.");
  // The failed turn must leave the premise waiting. If it were dropped here, the second yes would
  // fall to the standing candidate and test it.
  EXPECT_THAT(json::text(turn("yes"), "response"), StartsWith("I could not parse the analysis output just now."));
  const std::size_t before = provider.prompts().size();
  const auto [reply, asked] = answer({}, "yes", INDIVIDUAL_ANALYST);
  EXPECT_TRUE(reply["verdict"].is_null());
  EXPECT_EQ(rated_after(provider, before), std::nullopt) << "the yes was the premise's, as the first time";
  EXPECT_THAT(provider.prompts(),
              Contains(AllOf(HasSubstr(INDIVIDUAL_ANALYST), HasSubstr(fmt::format("  - {}\n", PREMISE)))))
      << "as settled ground";
}

// The line holds a new intention as well as the wish to change, so it could be mistaken for an
// answer or for a maxim ready to test. It must do neither: the dialogue stays in phase 2 without a
// verdict.
TEST_F(WebAnswers, AChangeSentAfterARatificationIsNotTakenForTheOldCandidatesTest) {
  graph.emplace("individual");
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}});
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  id = service.open();
  turn("Should I tell my sister the truth?");
  turn("She relies on me, and I want to keep her trust.");
  const std::size_t before = provider.prompts().size();
  const Json changed = turn("No wait, I want to change it: I will tell him only if he asks.");
  EXPECT_EQ(changed["phase"], 2);
  EXPECT_TRUE(changed["verdict"].is_null());
  EXPECT_EQ(rated_after(provider, before), std::nullopt) << "nothing was tested";
}

TEST_F(WebAnswers, AtTheReadinessSummaryConsentRunsTheRightsAnalysisThenAndAnyOtherLineGoesToTheAnalyst) {
  // With "ASK" the analyst never declares the graph ready, so what waits after the leading lines
  // is the summary and not a proposed rule.
  brief_the_group("ASK");
  for (const auto& [said, kind] : answers_at(Awaiting::READY)) {
    open_as_ann();
    // Empties the console, so that the summary line looked for below was printed in this row's
    // session and not in an earlier one.
    sandbox().console.take_output();
    const auto [reply, asked] =
        answer({"We must end the home visits.", "As coordinator, when the budget is short.", "Who else is affected?"},
               said, ANALYST);
    EXPECT_THAT(printed(), HasSubstr("[READINESS]: Summary surfaced.")) << "the summary waits for an answer";
    const std::string response = json::text(reply, "response");
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    if (kind == Answer::CONSENT) {
      EXPECT_TRUE(reply["verdict"].is_string()) << "the analysis ran in this turn";
      EXPECT_FALSE(asked);
    } else {
      EXPECT_EQ(reply["phase"], 2);
      EXPECT_TRUE(asked) << "the analyst hears it";
      EXPECT_THAT(response, Not(HasSubstr("Say yes to run the analysis on it")));
    }
  }
}

// Beyond the table, this pins down the border of consent at a proposed rule: hedged lines that
// must not test it, fuller ones that must, a yes given before a rule was proposed, and a line that
// is first asked about.
TEST_F(WebAnswers, AtTheProposedRuleConsentAnalysesItThenAndAnyOtherLineIsTheDialogues) {
  brief_the_group("CONFIRM");
  // The second line is the one on which the analyst confirms, so the rule has been proposed by the
  // time the row's answer is typed.
  const std::vector<std::string> proposal{"We must end the home visits.", "As coordinator, when the budget is short."};
  for (const auto& [said, kind] : answers_at(Awaiting::RULE_CONFIRMATION)) {
    open_as_ann();
    const auto [reply, asked] = answer(proposal, said, ANALYST);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    if (kind == Answer::CONSENT) {
      EXPECT_TRUE(reply["verdict"].is_string()) << "the proposed rule was analysed in this turn";
      EXPECT_FALSE(asked);
    } else {
      EXPECT_EQ(reply["phase"], 2);
      // Compared with true alone: the flag may be false or null, as long as the reply doesn't
      // claim that the analysis can run.
      EXPECT_NE(reply["org_phase3_ready"], true);
      EXPECT_TRUE(reply["verdict"].is_null());
      // A cancel lets the rule go, and says so; the analyst hears nothing of it.
      EXPECT_EQ(text::contains(json::text(reply, "response"), "Let go of the proposed rule"), kind == Answer::CANCEL);
      // Nothing is expected of `asked` for the other lines, as a refusal and a line that is no
      // answer need not be handled alike.
      if (kind == Answer::CANCEL) {
        EXPECT_FALSE(asked);
      }
    }
  }
  // A line that is no answer to the rule is the dialogue's, and the candidate's own answers don't test it in its stead.
  for (const char* said : {"Yes, I guess so.", "Good enough, I suppose.", "Maybe that's my maxim."}) {
    // A session of its own for each line, since a rule left waiting by one line would change what
    // the next one means.
    open_as_ann();
    const Json reply = answer(proposal, said, ANALYST).first;
    EXPECT_TRUE(reply["verdict"].is_null()) << said;
    EXPECT_EQ(reply["phase"], 2) << said;
  }
  // What the candidate's gate hears for itself, the rule's own gate hears too.
  for (const char* said : {"Yes, I think so.", "That's my maxim.", "yes that is my maxim", "Yes please test it"}) {
    open_as_ann();
    const auto [reply, asked] = answer(proposal, said, ANALYST);
    EXPECT_TRUE(reply["verdict"].is_string()) << said;
    EXPECT_FALSE(asked) << said;
  }
  // A yes to a question that proposed no rule tests none: the rule that the analyst confirms on it is proposed first.
  open_as_ann();
  // Only one line precedes the yes, so nothing has been proposed yet. The yes itself is the line
  // that draws the analyst's confirmation, and its reply shows the rule without a verdict.
  const Json proposed = answer({"We must end the home visits."}, "yes", ANALYST).first;
  EXPECT_TRUE(proposed["verdict"].is_null());
  EXPECT_THAT(json::text(proposed, "response"), HasSubstr(fmt::format("The proposed rule is: “{}”", RULE)));
  // "That is the rule." consents; a line that does not is asked about, and its yes then tests the rule at once.
  open_as_ann();
  EXPECT_TRUE(answer(proposal, "That is the rule.", ANALYST).first["verdict"].is_string());
  open_as_ann();
  const Json held = answer(proposal, "I know, run it", ANALYST).first;
  EXPECT_TRUE(held["verdict"].is_null());
  EXPECT_TRUE(turn("yes")["verdict"].is_string());
}

// Pairs every cancelling line of the table with five ways to consent, each pair in a new session,
// because a cancelled rule must be out of reach however the consent is worded.
TEST_F(WebAnswers, ACancelledRuleIsTestedByNoConsentAfterIt) {
  brief_the_group("CONFIRM");
  const std::vector<std::string> proposal{"We must end the home visits.", "As coordinator, when the budget is short."};
  // `cancels` is the kind of answer that the row stands for; rows of another kind are skipped.
  for (const auto& [cancel, cancels] : answers_at(Awaiting::RULE_CONFIRMATION)) {
    if (cancels != Answer::CANCEL) continue;
    for (const char* consent : {"yes", "Yes.", "Absolutely.", "Test it.", "Yes, that's what I mean."}) {
      SCOPED_TRACE(fmt::format("“{}” then “{}”", cancel, consent));
      open_as_ann();
      const Json let_go = answer(proposal, cancel, ANALYST).first;
      EXPECT_THAT(json::text(let_go, "response"), HasSubstr("Let go of the proposed rule"));
      // Counted after the cancel and before the consent, so the search below covers the consent's
      // own prompts and no earlier session's.
      const std::size_t asked_before = provider.prompts().size();
      const Json after = turn(consent);
      EXPECT_TRUE(after["verdict"].is_null());
      const std::vector<std::string> prompts = provider.prompts();
      // Looks for the rating by another fragment than rated_after does. The cast is there because
      // the count is unsigned while iterator offsets are signed.
      EXPECT_TRUE(std::none_of(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                               [](const std::string& prompt) { return text::contains(prompt, "VALID IDS"); }))
          << "nothing was rated";
    }
  }
}

/// The person's own wording stands in the conversation; what was put to them from it is let go, and a request for the
/// test must not find the wording there in its stead.
constexpr std::array REQUESTS_FOR_THE_TEST{"Test it.", "Let's test it.", "Run the test now."};

TEST_F(WebAnswers, ARuleThatWasLetGoIsFoundInTheDialogueByNoRequestForTheTest) {
  brief_the_group("CONFIRM");
  // Unlike the proposal in the tests above, the second line is a complete rule in the member's own
  // words: who, what and when. That is the wording a request for the test might pick up once the
  // proposed rule is gone.
  const std::vector<std::string> proposal{"We must end the home visits.",
                                          "Members in the cooperative shall end home visits when the budget is short."};
  for (const char* request : REQUESTS_FOR_THE_TEST) {
    SCOPED_TRACE(request);
    open_as_ann();
    EXPECT_THAT(json::text(answer(proposal, "Cancel", ANALYST).first, "response"),
                HasSubstr("Let go of the proposed rule"));
    const std::size_t asked_before = provider.prompts().size();
    EXPECT_TRUE(turn(request)["verdict"].is_null());
    const std::vector<std::string> prompts = provider.prompts();
    EXPECT_TRUE(std::none_of(prompts.begin() + static_cast<std::ptrdiff_t>(asked_before), prompts.end(),
                             [](const std::string& prompt) { return text::contains(prompt, "VALID IDS"); }))
        << "nothing was rated";
  }
}

TEST_F(WebAnswers, AConsentTakesUpWhatTheRecordSaysWaitsAndNothingThatWasLetGo) {
  graph.emplace("individual");
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}});
  // The second line already reads as a maxim, which gives a search through the dialogue something
  // to find if one were made.
  const std::vector<std::string> proposal{"Should I tell my sister the truth?",
                                          "I ought to tell her the truth only when she asks me for it."};
  // A maxim whose rating failed, let go: no request for the test finds the person's wording in the dialogue.
  for (const char* request : REQUESTS_FOR_THE_TEST) {
    SCOPED_TRACE(request);
    // Scripted anew on each round: the failure must come first every time, or the yes below would
    // get a verdict. The good rating behind it would answer any test wrongly run after the cancel.
    provider.when(MAXIM_RATING, Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL"));
    id = service.open();
    // The failed rating is reported as the verdict, yet the maxim isn't used up by it: there is
    // still something for "Cancel" to let go.
    EXPECT_EQ(answer(proposal, "yes", INDIVIDUAL_ANALYST).first["verdict"], "TRANSDUCER_ERROR");
    EXPECT_THAT(say("Cancel"), HasSubstr("Let go of the maxim"));
    const std::size_t asked_before = provider.prompts().size();
    EXPECT_TRUE(turn(request)["verdict"].is_null());
    EXPECT_EQ(rated_after(provider, asked_before), std::nullopt);
  }
  // The stored candidate is the analyst's, for its readers; a yes tests it only while the record says that it waits.
  // A state kept from before the record is read into it once.
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // The two rounds differ in one key. With `older` false, "waiting" is an empty object and the yes
  // tests nothing; with `older` true the key is missing altogether and the yes tests the
  // candidate.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a state from before the record" : "a record that holds nothing");
    id = service.open();
    for (const std::string& line : proposal) turn(line);
    {
      // A reference into the live session, so the edits below reach the next turn. The block ends
      // its use before that turn can replace or change the state.
      Json& state = session_manager.require(id)->dialogue_state;
      // The candidate is stored in both rounds, so a difference in the outcome can't come from a
      // missing candidate.
      ASSERT_EQ(state["stored_data"]["candidate_maxim"], MAXIM);
      if (older) {
        state.erase("waiting");
      } else {
        state["waiting"] = Json::object();
      }
    }
    const std::size_t asked_before = provider.prompts().size();
    const Json reply = turn("yes");
    // Verdict and rating must agree with `older`: both present in the second round and both absent
    // in the first.
    EXPECT_EQ(reply["verdict"].is_string(), older);
    EXPECT_EQ(rated_after(provider, asked_before).has_value(), older);
  }
}

// Three texts can end up being tested: the reconstruction, the original and a revision typed in
// its place. The rating prompt tells which of them was.
TEST_F(WebAnswers, AtAReconstructionConsentTestsItANoTheOriginalAndAnyOtherLineIsShownBackOrAskedAgain) {
  constexpr auto ORIGINAL = "be frank with family";
  graph.emplace("individual");
  // The restatement always comes back as MAXIM, which differs from ORIGINAL, so the program has a
  // reconstruction to ask about.
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const auto& [said, kind] : answers_at(Awaiting::RECONSTRUCTION)) {
    id = service.open();
    EXPECT_THAT(say(fmt::format("/test virtue {}", ORIGINAL)), HasSubstr(fmt::format("Reconstruction : {}", MAXIM)));
    // Taken after the offer is made and before the answer, so a rating found from here on is due
    // to the answer or to the yes that follows it.
    const std::size_t asked = provider.prompts().size();
    const std::string response = say(said);
    const std::optional<std::string> rating = rated_after(provider, asked);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_THAT(rating, Optional(HasSubstr(MAXIM)));
        break;
      case Answer::REFUSAL:
        // The absence of MAXIM matters as much as the presence of the original: a prompt with both
        // would leave open which one was tested.
        EXPECT_THAT(rating, Optional(AllOf(HasSubstr(ORIGINAL), Not(HasSubstr(MAXIM)))));
        break;
      case Answer::CANCEL:
        // Nothing is tested, and nothing waits: a yes then is a line of its own.
        EXPECT_EQ(rating, std::nullopt);
        EXPECT_EQ(response, "Cancelled: nothing was tested.");
        say("yes");
        EXPECT_EQ(rated_after(provider, asked), std::nullopt);
        break;
      case Answer::NOT_AN_ANSWER: {
        // Nothing is tested: a revision of one's own is shown back in the reconstruction's place, and a question hears
        // the offer again. A yes then tests what was shown.
        EXPECT_EQ(rating, std::nullopt) << "nothing is tested";
        // The line itself decides between the two outcomes, and the flag is kept because the yes
        // below must test whichever text was shown.
        const bool revised = text::contains(response, fmt::format("Your revision: “{}”", said));
        EXPECT_TRUE(revised || text::contains(response, fmt::format("Reconstruction : {}", MAXIM))) << response;
        say("yes");
        // A revision is shown back as typed but rated with curly apostrophes, so "don't" must be
        // looked for as "don’t" in the prompt.
        EXPECT_THAT(rated_after(provider, asked), Optional(HasSubstr(revised ? text::replace(said, "'", "’") : MAXIM)))
            << "the offer still waits";
      }
    }
  }
}

TEST_F(WebAnswers, ACancelAtAReconstructionLetsGoOfItAloneAndNamesTheCandidateThatStays) {
  constexpr auto ORIGINAL = "be frank with family";
  constexpr auto RESTATED = "I will be frank with my family so that they can rely on what I say.";
  graph.emplace("individual");
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}});
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  const std::vector<std::string> proposal{"Should I tell my sister the truth?", "She would want to know."};
  // The restatement is scripted anew for each cancel, since its two replies are used in order and
  // the first is meant for the /test command of that round.
  for (const char* cancel : {"Cancel.", "Never mind.", "No, cancel."}) {
    SCOPED_TRACE(cancel);
    // Restated once, at /test; the test of the candidate then restates it as it stands.
    provider.when(RESTATEMENT, RESTATED, MAXIM);
    id = service.open();
    // The dialogue's candidate has to be on the table before the /test command, so that the cancel
    // finds two things it might let go.
    for (const std::string& line : proposal) turn(line);
    EXPECT_THAT(say(fmt::format("/test virtue {}", ORIGINAL)), HasSubstr(fmt::format("Reconstruction : {}", RESTATED)));
    // The whole reply is compared, because it must both say that nothing was tested and name the
    // candidate that remains.
    EXPECT_EQ(say(cancel),
              fmt::format("Cancelled: nothing was tested. The dialogue's candidate “{}” stays on the table.", MAXIM));
    // The analyst still sees the candidate, and a yes takes it up: neither the reconstruction nor the original.
    const std::size_t asked = provider.prompts().size();
    turn("yes");
    EXPECT_THAT(rated_after(provider, asked),
                Optional(AllOf(HasSubstr(MAXIM), Not(HasSubstr(RESTATED)), Not(HasSubstr(ORIGINAL)))));
  }
}

// Separates two kinds of line that are no answer: words addressed to the program, which are
// explained and followed by the offer again, and words with content of their own, which become the
// revision.
TEST_F(WebAnswers, AtAReconstructionALineThatSpeaksToTheProgramIsNoRevisionAndIsToldWhy) {
  constexpr auto ORIGINAL = "be frank with family";
  graph.emplace("individual");
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const char* said : SPEAKS_TO_THE_PROGRAM) {
    // Some of these lines do count as an answer at a reconstruction; they are left to the table
    // test and skipped here.
    if (read_answer(said, Awaiting::RECONSTRUCTION) != Answer::NOT_AN_ANSWER) continue;
    id = service.open();
    say(fmt::format("/test virtue {}", ORIGINAL));
    const std::size_t asked = provider.prompts().size();
    const std::string response = say(said);
    EXPECT_EQ(rated_after(provider, asked), std::nullopt) << said;
    EXPECT_THAT(response, AllOf(Not(HasSubstr("Your revision")),
                                HasSubstr("is neither an answer here nor a revision, so nothing was tested."),
                                HasSubstr(fmt::format("Reconstruction : {}", MAXIM))))
        << said;
  }
  // The counterpart, without which a program that refused every line as a revision would pass.
  for (const char* said : CONTENT_LINES) {
    id = service.open();
    say(fmt::format("/test virtue {}", ORIGINAL));
    EXPECT_THAT(say(said), HasSubstr(fmt::format("Your revision: “{}”", said)));
  }
}

// The question is about using the personal graph and not about searching, so a no still runs the
// search. Only a cancel drops it, and any other line keeps it waiting.
TEST_F(WebAnswers, AtTheSearchConsentAYesOrANoRunsTheSearchAndAnyOtherLineIsAskedAgain) {
  constexpr auto CONSENT_QUESTION = "Would you like me to use your personal graph";
  graph.emplace("individual");
  graph->branch("family", "Staying close to family", "BOUGH_CARE");
  graph->leaf("calls", "Weekly calls", "family");
  provider.answer_searches(Json{{"answer", "Forty-two."}, {"results", Json::array()}});
  for (const auto& [said, kind] : answers_at(Awaiting::SEARCH_CONSENT)) {
    id = service.open();
    say("Hello there");
    EXPECT_THAT(say("/search the answer"), StartsWith(CONSENT_QUESTION));
    // The number of searches so far, since the provider keeps those of earlier rows too.
    const std::size_t searched = provider.searches().size();
    const std::string response = say(said);
    const bool ran = provider.searches().size() > searched;
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_TRUE(ran);
        // A yes is remembered for the session: the graph context now reports itself as on.
        EXPECT_THAT(say("/graph-context"), StartsWith("Graph context is currently **on**."));
        break;
      case Answer::REFUSAL:
        EXPECT_TRUE(ran);
        // A no holds for one search alone, so the question must come back with the next one.
        EXPECT_THAT(say("/search again"), StartsWith(CONSENT_QUESTION)) << "the next search asks again";
        break;
      case Answer::CANCEL:
        EXPECT_FALSE(ran);
        EXPECT_EQ(response, "Cancelled: nothing was searched.");
        // Had the cancel left the search waiting, this yes would start it and raise the count.
        say("yes");
        EXPECT_EQ(provider.searches().size(), searched) << "no search waits";
        break;
      case Answer::NOT_AN_ANSWER:
        EXPECT_FALSE(ran);
        // The line is quoted back, cut to 80 with an ellipsis when it is longer, so the expected
        // text is shortened in the same way.
        EXPECT_THAT(response, AllOf(StartsWith(fmt::format("“{}” is no answer here, so nothing was searched yet.",
                                                           text::shorten(said, 80, "…"))),
                                    HasSubstr(CONSENT_QUESTION)));
        say("yes");
        EXPECT_GT(provider.searches().size(), searched) << "the search still waits";
    }
  }
}

// "Never" goes further than a no: it turns the graph context off for searches and runs none, where
// a no would run the pending one. The three spellings must all be heard as that same word.
TEST_F(WebAnswers, AtTheSearchConsentItsOwnNeverIsHeardWithAClosingFullStopOrACourtesy) {
  graph.emplace("individual");
  graph->branch("family", "Staying close to family", "BOUGH_CARE");
  provider.answer_searches(Json{{"answer", "Forty-two."}, {"results", Json::array()}});
  for (const char* said : {"never", "Never.", "Never, thanks."}) {
    id = service.open();
    say("Hello there");
    EXPECT_THAT(say("/search the answer"), StartsWith("Would you like me to use your personal graph"));
    const std::size_t searched = provider.searches().size();
    EXPECT_THAT(say(said), StartsWith("Understood — graph context will not be used for searches.")) << said;
    EXPECT_EQ(provider.searches().size(), searched) << said;
    // The setting itself is asked for, because the reply to "never" would read the same if nothing
    // had been stored.
    EXPECT_THAT(say("/graph-context"), Not(StartsWith("Graph context is currently **on**."))) << said;
  }
}

TEST_F(WebAnswers, AtTheGraphOfferConsentAddsTheMaximARefusalLetsItGoAndAnythingElseIsAskedAgain) {
  graph.emplace("individual");
  // The maxim is typed as MAXIM and restated as MAXIM, so there is no reconstruction to confirm
  // and the /test command leads directly to the offer.
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  // The node that the offer would add. Its name is the same in every session, so the shared graph
  // sees repeated attempts to add one Candour.
  provider.when("\"candidate_bough\"", Json{{"node_type", "PersonalEnd"},
                                            {"name", "Candour"},
                                            {"description", "Telling the truth."},
                                            {"candidate_bough", "BOUGH_CARE"}});
  for (const auto& [said, kind] : answers_at(Awaiting::GRAPH_OFFER)) {
    id = service.open();
    EXPECT_THAT(say(fmt::format("/test virtue {}", MAXIM)), EndsWith("(yes / no)"));
    const std::string response = say(said);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        // The graph keeps one Candour: a later yes is told that it could not be written.
        EXPECT_THAT(response, AnyOf(StartsWith("“Candour” has been added to your graph"),
                                    StartsWith("The commitment could not be written to the graph.")));
        break;
      case Answer::REFUSAL:
      case Answer::CANCEL:
        EXPECT_EQ(response, "Understood. The verdict stands as recorded.");
        break;
      case Answer::NOT_AN_ANSWER:
        EXPECT_EQ(response, "Just to confirm — would you like to add this to your graph? (yes / no)");
        // This second reply is a refusal and closes the offer. Had the offer been dropped after
        // the first line, it would have been answered as ordinary talk.
        EXPECT_EQ(say("Maybe later."), "Understood. The verdict stands as recorded.") << "the offer still waits";
    }
  }
  // Holds however many consents the table has: at least one was written, and a repeated one added
  // no second node.
  EXPECT_EQ(graph->count("(:PersonalEnd {name: 'Candour'})"), 1);
  id = service.open();
  say(fmt::format("/test virtue {}", MAXIM));
  // A consent longer than a bare yes. Candour is in the graph by now, so either of the two replies
  // shows that the line was taken as consent.
  EXPECT_THAT(say("Yes, add it to my graph."), AnyOf(StartsWith("“Candour” has been added to your graph"),
                                                     StartsWith("The commitment could not be written to the graph.")));
}

}  // namespace
}  // namespace orrivane::test
