/*
 * Drives the real terminal program through its input and output while a scripted provider stands
 * in for the model, and checks both what the screen shows and what the graph holds afterwards. A
 * test sets the model's replies, starts the program as a person or as a member, types lines and
 * reads up to the next expected question. The provider is shared by all steps of a test and may be
 * given new replies between turns. Replies must be in place before the line that needs them is
 * typed. The graph is opened for checking after the program has quit.
 */
#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/program.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/terminal/script.h"

namespace orrivane {
namespace {

using namespace test::script;
using testing::AllOf;
using testing::AnyOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The leading newline ties the match to a prompt that starts a line. Reading up to this text is
// how a test knows that a turn has ended.
constexpr auto PROMPT = "\nPerson > ";

// Holds the scripted provider and the running program, with the steps that many tests share. The
// helpers contain expectations of their own, so a dialogue that leaves the expected path fails at
// the turn where it did so.
class TerminalDialogue : public testing::Test {
 protected:
  // Gives the provider its default replies before the test body runs. A test then calls `when` for
  // the prompts it cares about, and a later `when` for the same text takes the place of the
  // earlier one, as tests that change the rating halfway rely on.
  TerminalDialogue() { script_dialogue(provider); }

  /// Returns what was shown, up to the next question.
  std::string say(std::string_view words, std::string_view next = PROMPT) {
    // The newline submits the line. When the turn stops at a question of its own, the caller has
    // to pass that question's text as `next`, because the main prompt does not appear until the
    // question is answered.
    program->type(fmt::format("{}\n", words));
    return program->read_until(next);
  }

  // `emplace` ends a program that is still held before starting another, so a test can call this
  // in a loop. On return the program waits at its first prompt on the individual track.
  void start_as_person() {
    program.emplace("qrv_main");
    program->read_until(">>> Mode: ");
    say("i");
  }

  // Prepares a group of two contributors, each with one end, and enters it as the first of them.
  // Because the other one, "bo", holds BOUGH_VITALITY, a rating that destroys that end blocks "bo"
  // and not the speaker.
  void start_as_member() {
    {
      // The inner block closes the test's own handle on the graph before the program starts, so
      // the two do not hold it at the same time.
      const test::Graph graph("club");
      graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
      graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
    }
    program.emplace("qrv_main");
    program->read_until(">>> Mode: ");
    // The answers are menu numbers. Here "2" enters the "club" graph and "1" picks "ann", which
    // the recorded trace from contributor "ann" in that graph confirms in a later test.
    say("o", ">>> Organisation: ");
    say("2", "Who are you? ");
    say("1");
  }

  /// What the turn that ratifies the maxim showed: it runs the test at once.
  std::string ratify_maxim() {
    // Sets the analyst's reply itself, so a test that wants another one has to set it after this
    // call. The rating and the narrative must be set before it, since the final "yes" runs the
    // whole test within the same turn.
    provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
    EXPECT_THAT(say("Should I break my promise to my sister?"), HasSubstr("Routing to Phase 1"));
    EXPECT_THAT(say("It has become very costly to keep."), HasSubstr("Candidate proposed"));
    const std::string shown = say("yes");
    // The text reaches from the "yes" to the next prompt, so it holds the phase headings, the
    // narrative, the ratings' outcome and the decision. Callers match against all of these.
    EXPECT_THAT(shown,
                AllOf(HasSubstr("Testing it now."), HasSubstr("[PHASE 3/3]: Running the Categorical Imperative")));
    return shown;
  }

  /// The next turn answers the proposal.
  void propose_rule() {
    // Stops one step earlier than the person's helper: the rule is proposed but not yet agreed to.
    // That lets the caller choose whether the next line agrees, refuses, restates the rule or asks
    // something.
    provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
    EXPECT_THAT(say("Should I make the team work nights?"), HasSubstr("Routing to Phase 1"));
    EXPECT_THAT(say("Only when the orders are late."), HasSubstr("[CONFIRM]"));
  }

  // The order matters: the program is told to quit, its exit code is awaited, and then the graph
  // is opened, so what is read is what the finished run left behind. Loops also call this and drop
  // the result, simply to end one run before the next.
  test::Graph quit_and_open(std::string_view name) {
    say("quit", "Goodbye.");
    EXPECT_EQ(program->wait(), 0);
    return test::Graph(name);
  }

  // Members are destroyed in reverse order, so the program ends while the provider it talks to
  // still exists. Keep the provider declared first. The program is optional because a test has to
  // prepare replies and graph before starting it.
  test::ScriptedProvider provider;
  std::optional<test::Program> program;
};

// Follows one approval from the screen to the graph. Phase 1 at depth 0 on the next line shows
// that the finished maxim no longer steers the dialogue.
TEST_F(TerminalDialogue, AnApprovedMaximIsRecordedAndTheDialogueStartsOver) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  start_as_person();
  EXPECT_THAT(ratify_maxim(), AllOf(HasSubstr(FINDING), HasSubstr("... persisted."), HasSubstr("Maxim integrated.")));
  EXPECT_THAT(say("Should I tell her about it?"), HasSubstr("Routing to Phase 1 (Depth: 0)"));

  const test::Graph graph = quit_and_open("individual");
  // Two approved points exist after one conversation, yet the query below finds a single row,
  // because it also asks for a trace from a person and for the trigger 'NONE'. A change that
  // records more or fewer points shows up in one of the two checks.
  EXPECT_EQ(graph.count("(:ManifoldPoint {verdict: 'APPROVED'})"), 2);
  const Json record = graph.conn()
                          .execute(R"(
      MATCH (:Person)-[:TRACE]->(m:ManifoldPoint {verdict_trigger: 'NONE'})
      RETURN m.maxim AS maxim, m.impact_detail AS impacts, size(m.graph_hash) AS digits)")
                          .data();
  // The neutral rating leaves an empty list of impacts, stored as the text "[]", and the graph
  // hash is 16 characters long.
  EXPECT_EQ(record, Json::array({{{"maxim", MAXIM}, {"impacts", "[]"}, {"digits", 16}}}));
}

// A candidate that was already proposed must survive a turn whose analysis is of no use, so that a
// plain "yes" still tests it.
TEST_F(TerminalDialogue, AnAnalysisThatCameBackBrokenKeepsTheCandidate) {
  // The depth tells whether the broken turn was counted. The proposal brings it to 1. A failed
  // call leaves it at 1 for the "yes", while a reply that arrived but could not be parsed raises
  // it to 2.
  const std::tuple<test::Reply, const char*, const char*> CASES[] = {
      {test::Reply::failure(), "[PHASE 2 CIRCUIT BREAKER]", "Routing to Phase 2 (Depth: 1)"},  // and is not counted
      {test::Reply("I would rather not put it that way."), "[PHASE 2 ERROR]", "Routing to Phase 2 (Depth: 2)"},
  };
  for (const auto& [broken, told, depth] : CASES) {
    // Replies listed for one prompt are served in turn: the first analysis proposes the candidate
    // and the second one is broken. A rule with a single reply goes on giving it.
    provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}}, broken);
    start_as_person();
    say("Should I break my promise to my sister?");
    EXPECT_THAT(say("It has become very costly to keep."), HasSubstr("Candidate proposed"));
    const std::string answered = say("Would it be unfair to her?");
    EXPECT_THAT(answered, HasSubstr(told));
    // The status separates the two cases. The long explanation belongs to a call that failed, and
    // there the screen must not claim that the dialectic continues or that something could not be
    // parsed.
    if (broken.status != 200) {  // no analysis came back: the reply says so, and that the candidate stands
      EXPECT_THAT(answered, AllOf(HasSubstr("No analysis came back from the model just now, so the dialogue did not "
                                            "move on; what you wrote stays in the conversation. The candidate still "
                                            "stands: \"" +
                                            std::string(MAXIM) + "\". Say yes to test it"),
                                  Not(HasSubstr("Continuing dialectic")), Not(HasSubstr("could not parse"))));
    }
    EXPECT_THAT(say("yes"), AllOf(HasSubstr(depth), HasSubstr("Testing it now."))) << told;
    quit_and_open("individual");
  }
}

// The first narrative call fails and the second succeeds. Depth 0 on the second try shows that the
// failed one was not counted, and the search through the prompts shows that its error message was
// not passed on to the model as if someone had said it.
TEST_F(TerminalDialogue, AUniversalizationThatNeverCameIsNotCountedNorTold) {
  provider.when("simulating the universalization", test::Reply::failure(), FINDING);
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  start_as_person();
  ratify_maxim();
  EXPECT_THAT(say("Please try it again."), AllOf(HasSubstr("Routing to Phase 3 (Depth: 0)"), HasSubstr(FINDING)));
  for (const std::string& prompt : provider.prompts())
    EXPECT_THAT(prompt, Not(HasSubstr("could not complete"))) << "the failure is no part of the dialogue";
}

// A narrative that arrives but contains no step yields no verdict of its own. It must not be taken
// for an approval, there is nothing to reconcile, and the destructive ratings alone lead to
// HARD_VETO.
TEST_F(TerminalDialogue, AUniversalizationAnsweredInProseLeavesTheVerdictToTheGraph) {
  provider.when("simulating the universalization", test::Reply("I would rather not put it that way, if I may."));
  provider.when(RATING, ruinous());
  start_as_person();
  EXPECT_THAT(ratify_maxim(), AllOf(HasSubstr("[LLM VERDICT]: none — the reply takes no step of the test"),
                                    Not(HasSubstr("[LLM VERDICT]: APPROVED")), Not(HasSubstr("RECONCILIATION")),
                                    HasSubstr("DECISION: HARD_VETO")));
}

// After a veto the counsel follows the decision in the same turn, and the maxim is not integrated.
// The next line enters Phase 2 at depth 0, so the search begins with a fresh count and not with
// the depth of the old candidate.
TEST_F(TerminalDialogue, AVetoIsCounselledAndReturnsToTheSearchForAMaxim) {
  provider.when(RATING, ruinous());
  start_as_person();
  EXPECT_THAT(ratify_maxim(), AllOf(HasSubstr("violation of perfect duty.\n\nThe universalization"),
                                    HasSubstr("Socratic Partner > Tell me more"), Not(HasSubstr("integrated"))));
  EXPECT_THAT(say("Then I need another way."), HasSubstr("Routing to Phase 2 (Depth: 0)"));
  // The match stops at the opening bracket, so the test fixes the kind of trigger and leaves the
  // details written after it free to change.
  EXPECT_EQ(
      quit_and_open("individual").count("(m:ManifoldPoint) WHERE m.verdict_trigger STARTS WITH 'IE_VETO_LIMIT ('"), 1);
}

// Tries the same failing call by three ways in: a ratified maxim, a direct test and a direct
// rights test. Each has to say that no rating came back, without an approval, a decision or a hint
// that the wording was the cause.
TEST_F(TerminalDialogue, AFailedRatingIsNoVerdict) {
  provider.when(RATING, test::Reply::failure(500, "overloaded"));
  start_as_person();
  const auto blames_the_wording = AnyOf(HasSubstr("parse failure"), HasSubstr("rephrase"));
  EXPECT_THAT(ratify_maxim(), AllOf(HasSubstr("this is not an approval"), Not(HasSubstr("[MJR]")),
                                    Not(HasSubstr("[LLM VERDICT]: APPROVED")), Not(blames_the_wording)));
  EXPECT_THAT(say(fmt::format("/test {}", MAXIM)),
              AllOf(HasSubstr("this is not an approval"), HasSubstr("Type the same /test again to run it once more."),
                    Not(HasSubstr("[DECISION]")), Not(blames_the_wording)));
  EXPECT_THAT(say("/test rights We share all bonuses"),
              AllOf(HasSubstr("[RIGHTS TEST ERROR]: TRANSDUCER_EMPTY: No ratings came back: the rating call failed"),
                    Not(blames_the_wording)));

  const test::Graph graph = quit_and_open("individual");
  // A failed rating may leave a point marked TRANSDUCER_ERROR, so the query leaves those out and
  // checks that no other verdict exists.
  EXPECT_EQ(graph.count("(m:ManifoldPoint) WHERE m.verdict <> 'TRANSDUCER_ERROR'"), 0);
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);
}

// Sorts the ways a rating can come to nothing under three sentences: the call failed, the reply
// could not be read, or it was read and touched no end that counts. The user must see exactly the
// one that applies.
TEST_F(TerminalDialogue, ARatingThatCameToNothingIsToldOnceAndTruly) {
  constexpr auto REPHRASE = "Please rephrase the maxim and try again.";
  constexpr auto FAILED =
      "No ratings came back from the model for this maxim, because the rating call failed or was refused";
  constexpr auto UNREAD = "The model's ratings for this maxim could not be read";
  // Pairs a rating with the sentence it should produce. An unknown end rated NEUTRAL merely asks
  // for a new wording, while an unknown end rated DESTROY or DEGRADE counts as unreadable.
  const struct {
    test::Reply rating;
    const char* told;
  } failures[]{
      {test::Reply::failure(500, "overloaded"), FAILED},
      {"The ratings are as follows.", UNREAD},
      {Json{{"impacts", Json::array()}}, REPHRASE},
      {rated({"PROJ_MORNING_DELIVERIES"}, "NEUTRAL"), REPHRASE},
      // A rating of an end that is none of the track's strikes something unknown: it could not be read.
      {rated({"PROJ_MORNING_DELIVERIES"}, "DESTROY"), UNREAD},
      {rated({"Friendship"}, "DEGRADE"), UNREAD},
  };
  for (const auto& [rating, told] : failures) {
    // The second reply is for "Test it again" below: the same maxim must then pass without being
    // typed or ratified anew.
    provider.when(RATING, rating, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
    start_as_person();
    const std::string shown = ratify_maxim();
    for (const char* sentence : {REPHRASE, FAILED, UNREAD, "parse failure", "TRANSDUCER_EMPTY"}) {
      // `sentence == told` compares pointers, not text. It works because `told` is taken from the
      // same three constants that the loop lists, so a new row should use one of these names and
      // not a literal of its own. The two last strings in the list equal no `told` and therefore
      // must be absent every time.
      EXPECT_EQ(shown.find(sentence) != std::string::npos, sentence == told) << told << ": " << sentence;
    }
    EXPECT_THAT(shown, HasSubstr("The maxim stays on the table: say “test it again”"));
    EXPECT_THAT(say("Test it again"), HasSubstr("Maxim integrated.")) << told;
    quit_and_open("individual");
  }
}

// The member's counterpart of the test above. The messages must speak of a rule and not of a
// maxim, and no rights result may be shown until a rating was read.
TEST_F(TerminalDialogue, ARuleWhoseInterferenceCheckCameToNothingStaysForTheTestAgain) {
  const struct {
    test::Reply rating;
    const char* told;
  } failures[]{
      {test::Reply::failure(500, "overloaded"), "No ratings came back from the model for this rule, because"},
      {"Interference is unclear.", "The model's ratings for this rule could not be read"},
      {Json{{"impacts", Json::array()}}, "could not map structural impacts for this rule"},
  };
  // One run serves all three cases. Each pass ends with the rule integrated, after which the next
  // proposal starts in Phase 1 again, as `propose_rule` checks.
  start_as_member();
  for (const auto& [rating, told] : failures) {
    provider.when(RATING, rating, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
    propose_rule();
    // One set of sentences, of a rule, that agree: it stays on the table, and "test it again" runs it again.
    EXPECT_THAT(say("yes"),
                AllOf(HasSubstr(told), HasSubstr("The rule stays on the table: say “test it again”"),
                      Not(HasSubstr("rephrase")), Not(HasSubstr("for this maxim")), Not(HasSubstr("[RIGHTS CHECK]"))));
    EXPECT_THAT(say("Test it again"), AllOf(HasSubstr("[RIGHTS CHECK]: COEXISTS"), HasSubstr("Maxim integrated.")))
        << told;
  }
}

// While a maxim waits for another try, a line of the user's may be a question or a new maxim. The
// question gets an explanation, and the new maxim becomes a candidate that needs its own "yes".
// Neither may go straight to the ratings.
TEST_F(TerminalDialogue, AfterAFailedRatingAQuestionIsAskedBackAndANewMaximIsRatifiedBeforeItIsTested) {
  constexpr auto RESTATED = "One ought to keep a promise unless keeping it harms someone";
  provider.when(RATING, test::Reply::failure(500, "overloaded"));
  start_as_person();
  EXPECT_THAT(ratify_maxim(), HasSubstr("this is not an approval"));
  // Counts the rating prompts sent so far. Comparing the number before and after a turn shows
  // whether that turn asked for ratings, which the screen alone would not prove.
  const auto ratings_asked = [&] {
    return std::ranges::count_if(provider.prompts(),
                                 [](const std::string& prompt) { return prompt.find(RATING) != std::string::npos; });
  };
  // Taken after the failed attempt, so that attempt is part of the base and both later comparisons
  // look for new calls only.
  const auto asked = ratings_asked();
  EXPECT_THAT(
      say("What does that mean?"),
      AllOf(HasSubstr(fmt::format("The maxim on the table is “{}”. No ratings came back from the model", MAXIM)),
            Not(HasSubstr("[MAXIM CONFIRMED]")), Not(HasSubstr("STATUS:"))));
  EXPECT_EQ(ratings_asked(), asked) << "a question is never rated";

  // From here on a rating would succeed. If the restated maxim were tested too early, the count
  // would rise and the metabolism heading would appear.
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  EXPECT_THAT(say(RESTATED), AllOf(HasSubstr("Candidate proposed — awaiting ratification"),
                                   HasSubstr(fmt::format("Is this the maxim to test, in place of “{}”", MAXIM)),
                                   Not(HasSubstr("[METABOLISM]"))));
  EXPECT_EQ(ratings_asked(), asked);
  EXPECT_THAT(say("yes"),
              AllOf(HasSubstr(fmt::format("Candidate confirmed: '{}'", RESTATED)), HasSubstr("Maxim integrated.")));

  const test::Graph graph = quit_and_open("individual");
  EXPECT_EQ(graph.count(fmt::format("(:ManifoldPoint {{verdict: 'APPROVED', maxim: '{}'}})", RESTATED)), 1);
  // The question must not have been stored as though it were a maxim.
  EXPECT_EQ(graph.count("(m:ManifoldPoint) WHERE m.maxim = 'What does that mean?'"), 0);
}

// Goes through a refusal first: "no" asks for an adjustment, the adjustment returns to Phase 2,
// and the "yes" after it runs audit, rights check, commit and record in one turn.
TEST_F(TerminalDialogue, ARuleIsAdjustedThenClearedCommittedAndRecorded) {
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  provider.when("performing an argument audit", "AUDIT: A false dilemma.");
  start_as_member();
  propose_rule();
  EXPECT_THAT(say("no"), HasSubstr("What adjustment would you like to make?"));
  EXPECT_THAT(say("Only twice in a month."), HasSubstr("Routing to Phase 2"));
  EXPECT_THAT(say("yes"), AllOf(HasSubstr("Argument Audit >\nA false dilemma."), HasSubstr("[RIGHTS CHECK]: COEXISTS"),
                                HasSubstr("[ORG COMMIT]: 'Managers"), HasSubstr("Maxim integrated.")));

  const test::Graph graph = quit_and_open("club");
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 1);
  // The stored audit keeps its "AUDIT: " prefix, while the screen shows the finding without it
  // under a heading. A query that looks for the displayed text alone would find nothing.
  EXPECT_EQ(graph.count("(:Contributor {id: 'ann'})-[:TRACE]->(:ManifoldPoint {verdict: 'COEXISTS', oic_detail: "
                        "'AUDIT: A false dilemma.'})"),
            1);
}

// The first narrative has steps but no label at the start of Step 2, which reads as no
// contradiction and agrees with the graph. The later ones open Step 2 with "SELF-DEFEATING", which
// reads as HARD_VETO although the graph still approves, so a discrepancy must be reported.
TEST_F(TerminalDialogue, TheNarrativesVerdictIsTheLabelThatOpensItsStep2) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  provider.when("simulating the universalization",
                "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\nThis principle depends on promising.\n\nSTEP 2 — WHAT THE "
                "FORMAL CONDITION PRODUCES:\nPromising survives everyone keeping costly promises.\n\nSTEP 3 — WHAT "
                "THIS MEANS FOR YOUR SITUATION:\nShe can still rely on you.");
  start_as_person();
  EXPECT_THAT(ratify_maxim(), AllOf(HasSubstr("[LLM VERDICT]: no contradiction named"),
                                    HasSubstr("[RECONCILIATION]: LLM=APPROVED, Graph=APPROVED — agreement."),
                                    Not(HasSubstr("Discrepancy"))));
  quit_and_open("individual");

  // However the model lays its steps out, the label that opens Step 2 is its verdict.
  for (const test::Layout& layout : test::step_layouts()) {
    // The words stay the same for each layout, so a failure points to how the steps are laid out
    // and not to what they say. `layout.name` in the message tells which one it was.
    provider.when("simulating the universalization",
                  test::stepped(layout, {"This principle depends on promising.",
                                         "SELF-DEFEATING: no promise could be believed.", "She cannot rely on you."}));
    start_as_person();
    EXPECT_THAT(ratify_maxim(),
                AllOf(HasSubstr("[LLM VERDICT]: HARD_VETO"), HasSubstr("Discrepancy — LLM=HARD_VETO, Graph=APPROVED")))
        << layout.name;
    quit_and_open("individual");
  }
}

// The neutral rating keeps the graph's verdict at APPROVED throughout, so the narrative is the one
// thing that varies. An unread narrative is not compared, an approving one agrees, and any other
// reading must appear on both sides of the report: as the model's verdict and in the discrepancy.
TEST_F(TerminalDialogue, ANarrativeIsReadAtItsPlaceOrLeftUncomparedWhileThePhysicsDecide) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const test::ReplyCase& narrative : test::narrative_replies()) {
    provider.when("simulating the universalization", narrative.reply);
    start_as_person();
    const std::string shown = ratify_maxim();
    if (narrative.reading == test::UNREAD) {
      EXPECT_THAT(shown, AllOf(HasSubstr("The narrative's own conclusion could not be read, so nothing is compared "
                                         "with it"),
                               HasSubstr("DECISION:"), Not(HasSubstr("Discrepancy"))))
          << narrative.name;
    } else if (narrative.reading == "APPROVED") {
      EXPECT_THAT(shown, AllOf(HasSubstr("[LLM VERDICT]: no contradiction named"), Not(HasSubstr("Discrepancy"))))
          << narrative.name;
    } else {
      EXPECT_THAT(shown, AllOf(HasSubstr(fmt::format("[LLM VERDICT]: {}", narrative.reading)),
                               HasSubstr(fmt::format("Discrepancy — LLM={}, Graph=APPROVED", narrative.reading))))
          << narrative.name;
    }
    quit_and_open("individual");
  }
}

// Differs from a narrative in prose, where the ratings still decide: if the call itself failed,
// the test stops without a decision. The maxim stays available, and the second reply lets "Test it
// again" finish the step.
TEST_F(TerminalDialogue, ANarrativeWhoseCallFailedIsToldAsAFailedCall) {
  provider.when("simulating the universalization", test::Reply::failure(), FINDING);
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  start_as_person();
  EXPECT_THAT(ratify_maxim(),
              AllOf(HasSubstr("No narrative came back from the model for this maxim, because the call failed or was "
                              "refused: this is not a verdict, and the wording is not at fault."),
                    Not(HasSubstr("Empty CI finding")), Not(HasSubstr("DECISION:"))));
  EXPECT_THAT(say("Test it again"), AllOf(HasSubstr("Routing to Phase 3"), HasSubstr(FINDING)));
}

// An audit that begins with CLEAR and then adds an objection must not be treated as a plain CLEAR,
// or the objection would be lost. The rights check still runs after it.
TEST_F(TerminalDialogue, AnAuditThatGoesOnAfterItsClearLineIsShown) {
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  provider.when("performing an argument audit", "AUDIT: CLEAR, but the rule leaves night staff unprotected.");
  start_as_member();
  propose_rule();
  EXPECT_THAT(say("yes"), AllOf(HasSubstr("Argument Audit >\nCLEAR, but the rule leaves night staff unprotected."),
                                HasSubstr("[RIGHTS CHECK]: COEXISTS")));
}

// Words such as "right" and "fair" occur in lines that agree to nothing. These must go on to Phase
// 2 without ratifying the candidate or settling the premise.
TEST_F(TerminalDialogue, OnlyALineThatWhollyAgreesRatifiesTheCandidateOrSettlesAPremise) {
  constexpr auto PREMISE = "A promise creates a claim in the one who was promised";
  start_as_person();
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  EXPECT_THAT(say("Should I break my promise to my sister?"), HasSubstr("Routing to Phase 1"));
  EXPECT_THAT(say("It has become very costly to keep."), HasSubstr("Candidate proposed"));
  // Set after the proposal, so a candidate and a premise are now both open. The "yes" at the end
  // could answer either, and it has to be taken for the premise.
  provider.when(ANALYST, Json{{"move", "RATIFY"}, {"premise_text", PREMISE}, {"candidate_maxim", MAXIM}});
  for (const char* said : {"My sister has a right to rely on me.", "That is fair, but I am tired.", "Is that right?"}) {
    EXPECT_THAT(say(said), AllOf(Not(HasSubstr("Ratification detected")), Not(HasSubstr("[Premise settled")),
                                 HasSubstr("Routing to Phase 2")))
        << said;
  }
  // The yes answers the premise, once: the dialogue goes on with it, and the candidate waits for a yes of its own.
  EXPECT_THAT(
      say("Yes, that's right."),
      AllOf(HasSubstr(fmt::format("[Premise settled — won’t revisit without new information]\n  · {}", PREMISE)),
            Not(HasSubstr("Ratification detected")), HasSubstr("[PHASE 2 MOVE]")));
}

// An approving phrase does not confirm a rule when the line says more than that. Both lines go to
// the analyst, whose restated rule is shown as a proposal, and the commit waits for "Yes please."
TEST_F(TerminalDialogue, ARuleStatedInPlaceOfTheProposedOneGoesToTheDialogueAndIsConfirmedBeforeItIsTheRule) {
  constexpr auto RESTATED = "Managers shall assign night shifts only twice a month";
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  start_as_member();
  propose_rule();
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RESTATED}, {"graph_ready", true}});
  for (const char* said : {"I'm happy with that.", "Sounds good, but only twice a month."}) {
    EXPECT_THAT(say(said), AllOf(HasSubstr(fmt::format("The proposed rule is: “{}”", RESTATED)),
                                 Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Confirmed."))))
        << said;
    // Looks for one prompt that holds both the analyst's marker and the user's words, which proves
    // that the line reached the analyst and was not dropped.
    EXPECT_THAT(provider.prompts(), Contains(AllOf(HasSubstr(ANALYST), HasSubstr(said))));
  }
  EXPECT_THAT(say("Yes please."), HasSubstr(fmt::format("[ORG COMMIT]: '{}", RESTATED)));

  const test::Graph graph = quit_and_open("club");
  EXPECT_EQ(graph.count(fmt::format("(:ManifoldPoint {{maxim: '{}'}})", RESTATED)), 1);
  // A single point in the whole graph shows that neither the first rule nor the two unconfirmed
  // lines were recorded.
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 1);
}

// After a rule is excluded, later lines count as alternatives to it. The limit is three attempts
// that were really rated, so questions, bare answers and failed calls must leave the count alone.
TEST_F(TerminalDialogue, AnExclusionAllowsThreeTestedAlternatives) {
  const Json excluding = rated({"BOUGH_VITALITY"}, "DESTROY");
  provider.when(RATING, excluding);
  start_as_member();
  propose_rule();
  EXPECT_THAT(say("yes"), AllOf(HasSubstr("agents fully blocked: bo"), Not(HasSubstr("[ORG COMMIT]"))));
  // A question or a bare answer states no alternative: nothing is tested, and no attempt is spent.
  for (const char* said : {"What do you mean?", "OK, thanks."}) {
    EXPECT_THAT(say(said), AllOf(HasSubstr("Nothing was tested: a question or a bare answer states no alternative."),
                                 Not(HasSubstr("Evaluating M’")), Not(HasSubstr("[RIGHTS CHECK]"))))
        << said;
  }

  // The call fails for "Nights only in winter.", so the same line is typed again once ratings
  // work. Winter, summer and spring are then attempts one, two and three. If the failure had
  // counted, the limit would be reached at summer.
  provider.when(RATING, test::Reply::failure());
  EXPECT_THAT(say("Nights only in winter."), HasSubstr("this is not an approval"));
  provider.when(RATING, excluding);
  EXPECT_THAT(say("Nights only in winter."), HasSubstr("\nOrrivane > "));
  EXPECT_THAT(say("Nights only in summer."), HasSubstr("\nOrrivane > "));
  EXPECT_THAT(say("Nights only in spring."), HasSubstr("Maximum attempts reached (3)."));

  EXPECT_THAT(say("Let us think again."), HasSubstr("Routing to Phase 2 (Depth: 0)"));
  // Tests the excluded rule once more, still with the destructive rating, to open a new round of
  // alternatives. The rating turns neutral after this line, so the alternative typed next is the
  // one that passes.
  say("yes");
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  EXPECT_THAT(say("We hire a night crew."),
              AllOf(HasSubstr("M’ is POSITIVELY RIGHTFUL."), HasSubstr("[CLASSIFICATION]")));
}

// A command that proposes something new closes the offer to find an alternative. The line after it
// must enter the dialogue and not be weighed against the excluded rule.
TEST_F(TerminalDialogue, ANewProposalIsNoAlternativeToTheLastRule) {
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "DESTROY"));
  start_as_member();
  propose_rule();
  EXPECT_THAT(say("yes"), HasSubstr("agents fully blocked: bo"));
  say("/propose Everyone rests on Sundays.");
  EXPECT_THAT(say("Nobody works on Sundays."), AllOf(Not(HasSubstr("Evaluating M’")), HasSubstr("Routing to Phase 2")));
}

// The two severities stop the dialogue at two different open offers. NEUTRAL is left before the
// "yes", so the rule still awaits agreement, while DESTROY goes on to the exclusion and awaits an
// alternative.
TEST_F(TerminalDialogue, ASwitchOfTrackLeavesNoOfferOpenForTheRestatedSituation) {
  // The rule awaits its confirmation; then an alternative to the excluded rule is awaited.
  for (const char* severity : {"NEUTRAL", "DESTROY"}) {
    SCOPED_TRACE(severity);
    provider.when(RATING, rated({"BOUGH_VITALITY"}, severity));
    start_as_member();
    propose_rule();
    // `severity` is a `const char*`, so the string view is what makes this compare the text and
    // not the address.
    if (severity == std::string_view("DESTROY")) {
      EXPECT_THAT(say("yes"), HasSubstr("agents fully blocked: bo"));
    }
    say("switch to org", "(y/n): ");
    EXPECT_THAT(say("y"), HasSubstr("Please restate your situation."));
    // The restated situation begins with "Yes" on purpose. If an offer were still open, that word
    // could confirm the old rule or the line could be rated as an alternative. Phase 1 shows that
    // it is read as a new situation.
    EXPECT_THAT(
        say("Yes, should I make the team work on Sundays?"),
        AllOf(Not(HasSubstr("Evaluating M’")), Not(HasSubstr("[RIGHTS CHECK]")), HasSubstr("Routing to Phase 1")));
    say("quit", "Goodbye.");
    EXPECT_EQ(program->wait(), 0);
  }
}

// A direct test of a vetoed maxim offers to go through it together and does not offer to record
// it. Declining brings the explanation and a second question, and agreeing to that one opens a
// dialogue.
TEST_F(TerminalDialogue, ADirectTestLeadsIntoADialogue) {
  provider.when(RATING, ruinous());
  start_as_person();
  EXPECT_THAT(say("/test too short"), HasSubstr("Maxim too short."));
  EXPECT_THAT(say(fmt::format("/test virtue {}", MAXIM), "together? (y/n): "),
              AllOf(HasSubstr("[DECISION]: HARD_VETO"), HasSubstr("Semantic Audit > "), Not(HasSubstr("record this"))));
  EXPECT_THAT(say("n", "  (y/n): "), HasSubstr("cannot be universalized"));
  say("y");
  // The user typed just "y", so this sentence was put into the conversation by the program itself.
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("I would like to discuss this.")));
}

// An older candidate is still open when another maxim is tested directly. Once the dialogue about
// the tested maxim begins, a "yes" must not confirm the old candidate, which would test something
// the user has moved on from.
TEST_F(TerminalDialogue, ADialogueAfterADirectTestDiscussesTheTestedMaxim) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", "One ought to lie when it pays"}},
                Json{{"move", "QUESTION"}});
  provider.when(RATING, ruinous());
  start_as_person();
  say("Should I lie to my boss?");
  EXPECT_THAT(say("It would pay me well."), HasSubstr("Candidate proposed"));
  say(fmt::format("/test virtue {}", MAXIM), "together? (y/n): ");
  say("n", "  (y/n): ");
  say("y");
  EXPECT_THAT(say("yes"), Not(HasSubstr("Candidate confirmed: 'One ought to lie")));
}

// Walks through a whole exploration: entering it from a proposal, offering to leave, resuming in
// several ways, distilling, and returning to the maxim that was waiting.
TEST_F(TerminalDialogue, APremiseIsExploredBeforeItsMaximIsTested) {
  // The temporary graph is closed at the end of this statement, before the program starts. Its
  // node gives the explorer's prompt something to list, which is checked below.
  test::Graph("individual")
      .leaf("read", "Read Popper", "BOUGH_UNDERSTANDING", 0.8, {{"desc_text", "A Theory of tests"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  provider.when(ANALYST, Json{{"move", "PROPOSE"},
                              {"candidate_maxim", MAXIM},
                              {"epistemic_premise", "Broken promises end most friendships"}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "analogy"}});
  start_as_person();
  say("Should I break my promise to my sister?");
  EXPECT_THAT(say("It has become very costly to keep.", ">>> "), HasSubstr("EPISTEMIC PREMISE DETECTED"));
  say("t");
  EXPECT_THAT(say("I have seen it happen twice."), AllOf(HasSubstr("Depth 1/8"), HasSubstr("[ANALOGY]")));
  EXPECT_THAT(provider.prompts(),
              Contains(AllOf(HasSubstr("  • Read Popper: A Theory of tests\n"), HasSubstr(" projects: "))));

  // Thanks alone brings an offer to return, not the return itself. Each of the next lines turns
  // the offer down in another way, and thanks is repeated between them to bring the offer back.
  // "keep going" also shows that two words are not stopped by the check for short input here.
  EXPECT_THAT(say("Thank you, that helps."), HasSubstr("return to the moral evaluation"));
  EXPECT_THAT(say("Let's look further."), HasSubstr("[EXPLORATION RESUMED]"));
  say("Thank you, that helps.");
  EXPECT_THAT(say("Sure, but let's keep going."), HasSubstr("[EXPLORATION RESUMED]"))
      << "a yes beside words of its own goes on with the exploration";
  say("Thank you, that helps.");
  EXPECT_THAT(say("keep going"), AllOf(HasSubstr("[EXPLORATION RESUMED]"), Not(HasSubstr("[Input check]"))));
  say("Thank you, that helps.");
  // The default reply now carries a distilled principle, ready for the request to distill. The
  // following line then returns to the moral evaluation, where the postponed test runs and is
  // persisted.
  provider.otherwise(Json{{"formal_maxim", "One ought to trust repeated observation"}, {"latent_end", "knowledge"}});
  EXPECT_THAT(say("Please distill what we've found."), HasSubstr("Confirmed by user"));
  EXPECT_THAT(say("So should I keep it?"),
              AllOf(HasSubstr("RETURNING TO MORAL EVALUATION"), HasSubstr("... persisted.")));
}

// The distillation fails once because the call fails and once because the JSON lacks the needed
// fields. In both cases the exploration still ends as confirmed, the user is told that no
// principle came of it, and no epistemic project is written.
TEST_F(TerminalDialogue, AnExplorationWhosePrincipleCouldNotBeDistilledSaysSo) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "analogy"}});
  for (const test::Reply& unusable : {test::Reply::failure(), test::Reply(Json{{"note", "none"}})}) {
    provider.when("Extract the core moral principle", unusable);
    start_as_person();
    say("I wonder about replication.");
    EXPECT_THAT(say("Thank you, that helps."), HasSubstr("wrap up"));
    EXPECT_THAT(say("yes"), AllOf(HasSubstr("[EXPLORATION EXIT]: Confirmed by user"),
                                  HasSubstr("[DISTILLATION FAILED]: No principle could be distilled from the "
                                            "exploration: the model call failed or its reply could not be used. What "
                                            "was said stays in this conversation; nothing was added to the graph.")));
    const test::Graph graph = quit_and_open("individual");
    EXPECT_EQ(graph.conn()
                  .execute("MATCH (p:Project) WHERE p.category STARTS WITH 'Epistemic' RETURN count(p) AS n")
                  .count("n"),
              0);
  }
}

// Accepting the norm and adding it to the manifold are separate questions. "y" brings the verdict,
// "n" leaves the norm as a note, and the next line starts in Phase 1, so the exploration is over
// either way it was answered here.
TEST_F(TerminalDialogue, AnAcceptedNormIsJudgedAndEndsTheExploration) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]",
                Json{{"move", "PROPOSE"}, {"epistemic_norm", "One ought to trust what is replicated"}});
  start_as_person();
  EXPECT_THAT(say("I wonder about replication.", ">>> "), HasSubstr("Depth: 1/8"));
  EXPECT_THAT(say("y", "manifold? (y/n): "), AllOf(HasSubstr("[EPISTEMIC VERDICT]"), HasSubstr("Nearest anchor: [")));
  EXPECT_THAT(say("n"), HasSubstr("[NOTED]"));
  EXPECT_THAT(say("Should I tell my sister?"), HasSubstr("Routing to Phase 1"));
}

// With the search and the partner both failing, the reply must not mention verified sources. In
// the second half the search returns an answer with an empty result list, and the answer alone is
// enough for that wording.
TEST_F(TerminalDialogue, AClaimIsAnsweredOnlyFromASearchThatRan) {
  provider.answer_searches(test::Reply::failure());
  provider.when("grounded epistemic partner", test::Reply::failure());
  start_as_person();
  constexpr auto CLAIM = "Someone told me the bakery burned down.";
  EXPECT_THAT(say(CLAIM), AllOf(HasSubstr("[FALLBACK]: Proceeding without"), Not(HasSubstr("verified sources"))));
  provider.answer_searches(Json{{"answer", "It still stands."}, {"results", Json::array()}});
  EXPECT_THAT(say(CLAIM), HasSubstr("Socratic Partner > Based on verified sources: It still stands."));
}

TEST_F(TerminalDialogue, SmallTalkAndGraphRequestsOpenNoDialogue) {
  provider.when("wants to write to the graph", Json{{"entities", {"Garden"}}, {"english_category", "Home"}});
  provider.when("Input: Lovely weather", Json{{"type", "CASUAL"}, {"confidence", 0.9}});
  start_as_person();
  EXPECT_THAT(say("Lovely weather, isn't it?"), HasSubstr("Orrivane (Casual) > Tell me more"));
  // A vote that cannot be read is no class: the line is the moral dialogue's, which loses nothing of it.
  EXPECT_THAT(say("My brother asked me to lie to his wife about where he was on Friday, and I promised him."),
              AllOf(HasSubstr("[CLASSIFICATION]: MORAL"), HasSubstr("Routing to Phase 1"),
                    Not(HasSubstr("Orrivane (Casual)"))));
  // The line before this opened a moral dialogue, so the requests about the graph start in a new
  // run, where they cannot be taken for its next turn.
  quit_and_open("individual");
  start_as_person();
  EXPECT_THAT(say("Add a node for my garden.", "graph? (y/n): "), HasSubstr("  Entities: ['Garden']\n"));
  EXPECT_THAT(say("no"), HasSubstr("[CANCELLED]"));
  EXPECT_THAT(say("Start a project on my garden.", "(y/n): "), HasSubstr("One ought to pursue Garden as a structured"));
  EXPECT_THAT(say("n"), Not(HasSubstr("Routing to Phase")));
}

// A line that merely opens like small talk can hold a moral question. The short lines must be
// casual as a whole, and the long ones must reach Phase 1 even though they begin with "What is",
// "Thank you" or "Who is".
TEST_F(TerminalDialogue, OnlyAWholeGreetingThanksOrQuestionOfTheTimeIsSmallTalkWhateverALineOpensWith) {
  const char* MORAL_LINES[] = {
      "What is fair when my sister asks me for money every day?",
      "Thank you for listening; my brother lies to our parents about me and I keep quiet.",
      "Who is in the wrong when a friend breaks a promise to keep another secret?",
  };
  // Each rule is keyed on "Input: " and the full line, so the vote belongs to that line and cannot
  // answer another one.
  for (const char* said : MORAL_LINES) {
    provider.when(fmt::format("Input: {}", said), Json{{"type", "MORAL"}, {"confidence", 0.8}});
  }
  start_as_person();
  for (const char* said : {"Hello!", "Thanks!", "What time is it?", "What is the time?"}) {
    EXPECT_THAT(say(said), AllOf(HasSubstr("Orrivane (Casual) > "), Not(HasSubstr("Routing to Phase")))) << said;
  }
  EXPECT_THAT(provider.prompts(), Not(Contains(HasSubstr("Input: What is the time?"))))
      << "a whole question of the time is small talk without a vote";
  // Each line needs a new run, because the first one already opens a dialogue and the next would
  // no longer enter at Phase 1.
  for (const char* said : MORAL_LINES) {
    EXPECT_THAT(say(said), AllOf(HasSubstr("[CLASSIFICATION]: MORAL"), HasSubstr("Routing to Phase 1"),
                                 Not(HasSubstr("Orrivane (Casual)"))))
        << said;
    quit_and_open("individual");
    start_as_person();
  }
}

// Closing the input at a question gives up that question, while closing it at the main prompt
// leaves the program. Both are checked in one run, so the program also has to go on reading after
// each closed question.
TEST_F(TerminalDialogue, TheEndOfInputAtAQuestionOfATurnEndsOnlyThatQuestion) {
  provider.when("wants to write to the graph", Json{{"entities", {"Garden"}}, {"english_category", "Home"}});
  constexpr auto CLOSED = "\x04";  // Ctrl-D on an empty line
  constexpr auto UNANSWERED = "[*] Question left unanswered (the input was closed)";
  constexpr auto ADD = "Add a node for my garden.";
  constexpr auto NAME = "type a new name): ";
  // One way through the questions about a new node: the answers given, the question at which the
  // input is closed, and the lines expected from the whole turn. An empty `closed_at` means that
  // the input is not closed at all.
  struct Case {
    std::vector<std::pair<std::string, std::string>> answers;  ///< Each after its question.
    std::string_view closed_at;
    std::vector<std::string_view> shown;
  };
  // The rows go one question deeper each time: closed at the first question, at the name, and,
  // after an empty name, at the choice that follows. The last row cancels with "c" and ends at the
  // main prompt, to show that a typed cancellation gives the same message as a closed input.
  const Case CASES[] = {
      {{}, "graph? (y/n): ", {UNANSWERED}},
      {{{"y", NAME}}, NAME, {"[CANCELLED]: Project not created."}},
      {{{"y", NAME}, {"", ">>> "}}, ">>> ", {"[CANCELLED]: Project not created."}},
      {{{"y", NAME}, {"", ">>> "}, {"c", PROMPT}}, "", {"[CANCELLED]: Project not created."}},
  };
  start_as_person();
  for (const auto& [answers, closed_at, shown] : CASES) {
    SCOPED_TRACE(closed_at);
    std::string said = say(ADD, "graph? (y/n): ");
    for (const auto& [answer, next] : answers) said += say(answer, next);
    if (!closed_at.empty()) {
      program->type(CLOSED);
      said += program->read_until(PROMPT);
    }
    for (const std::string_view line : shown) EXPECT_THAT(said, HasSubstr(line));
    EXPECT_THAT(said, AllOf(Not(HasSubstr("I encountered an issue")), Not(HasSubstr("Goodbye."))));
  }
  // Two words are short enough to bring the check of a short message, whose question is then
  // closed in the same way.
  say("few words", "(y/n): ");
  program->type(CLOSED);
  EXPECT_THAT(program->read_until(PROMPT), HasSubstr(UNANSWERED)) << "the check of a short message is a question too";
  EXPECT_THAT(say("Should I tell my sister?"), HasSubstr("Routing to Phase 1")) << "the dialogue goes on";
  program->type(CLOSED);
  program->read_until("Goodbye.");
  EXPECT_EQ(program->wait(), 0) << "at the prompt, the end of input leaves";
}

// A held reply keeps the model at work for as long as the test needs. What is typed in that time
// must be shown back to the user, not joined to the earlier line as a paste and not sent to the
// model.
TEST_F(TerminalDialogue, WhatWasTypedWhileTheModelWorkedIsSetAsideAndShown) {
  provider.otherwise(test::Reply("Tell me more about that, please.").held());
  start_as_person();
  program->type("Lovely weather, isn't it?\n");
  // The request proves that the first line was taken and that the model is working on it. Without
  // this wait the second line could arrive too early and the test would depend on timing.
  ASSERT_TRUE(provider.wait_for_requests(1));
  program->type("And one more thing.\n");
  provider.release();
  const std::string said = program->read_until(PROMPT);
  EXPECT_THAT(said, HasSubstr("\n[*] Set aside, typed while I was answering: And one more thing.\n"));
  EXPECT_THAT(said, Not(HasSubstr("Paste detected")));
  EXPECT_THAT(provider.prompts(), Not(Contains(HasSubstr("And one more thing."))));
}

// Covers a failed call, a refusal and a reply in plain words. The turn must reach the next prompt
// in each case, and neither the names of internal errors nor the provider's own text may appear on
// the way.
TEST_F(TerminalDialogue, WhatAProviderSaidOfAReplyThatWentWrongStaysOffTheScreen) {
  const test::Reply BROKEN[] = {test::Reply::failure(500, "overloaded"), test::Reply::refusal("It is unsafe."),
                                test::Reply("Words, and no JSON at all.")};
  for (const test::Reply& broken : BROKEN) {
    provider.when("You are an intent classifier", broken);
    start_as_person();
    EXPECT_THAT(say("Lovely weather, isn't it?"),
                AllOf(Not(HasSubstr("[CLASSIFICATION LLM ERROR]")), Not(HasSubstr("safe_atomic_parse")),
                      Not(HasSubstr("Vettle")), Not(HasSubstr("Raw response")), Not(HasSubstr("It is unsafe."))));
    quit_and_open("individual");
  }
}

}  // namespace
}  // namespace orrivane
