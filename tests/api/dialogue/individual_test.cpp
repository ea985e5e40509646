/*
 * Drives the individual track's dialogue over its web endpoint and checks the phase, depth,
 * verdict, outcome and wording of the replies, along with what reached the model and what was
 * written to the graph. Tests script the model by prompt marker; a later script for the same
 * marker replaces the earlier one, and several replies given in one call are served in order. Many
 * tests walk the same three turns, a question, an explanation that yields a candidate maxim and a
 * line that ratifies it, and differ in which reply they spoil. Loops open a new session where a
 * round must start from nothing, while the provider's record of requests keeps growing across
 * sessions.
 */
#include "api/core/unanswered.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/self_defense.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/api/dialogue/fixture.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"

namespace orrivane::test {
namespace {

class PersonalDialogue : public WebDialogue {
 protected:
  // Member initialisers run before this body, so the graph handle and PROPOSAL exist by the time
  // the session opens and the script is set. A test that needs a fresh conversation assigns id
  // again from service.open().
  PersonalDialogue() {
    id = service.open();
    provider.when(ANALYSIS, PROPOSAL);
  }

  static constexpr auto ANALYSIS = "\"recalled_premise\"";
  const Json PROPOSAL{{"move", "PROPOSE"},
                      {"philosophical_analysis", "Trust is at stake."},
                      {"candidate_maxim", MAXIM},
                      {"latent_end", "keep her trust"}};

  // Takes the shortest road to a test: the first turn reaches phase 2, the second draws PROPOSAL
  // out of the analyst and reports depth 1, and the yes ratifies that candidate. The last reply is
  // returned unchecked, because callers script different verdicts or failures for it. It expects a
  // session with no dialogue under way, so a second call needs a new id.
  Json talk_to_a_verdict() {
    EXPECT_EQ(turn("Should I tell my sister the truth?")["phase"], 2);
    EXPECT_EQ(turn("She relies on me, and I want to keep her trust.")["depth"], 1);
    return turn("yes");  // tested in the turn that ratifies
  }

  Graph graph{"individual"};
};

// One root under STRAIN is still approved, so the reply carries both the verdict and an offer that
// waits for a yes or no.
TEST_F(PersonalDialogue, AnApprovedMaximIsOfferedForTheGraphAndOutlivesARestart) {
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  // The prompt that turns a maxim into a graph node is recognised by this field name. The
  // BOUGH_CARE given here is what the confirmation below reads out as Care.
  provider.when("\"candidate_bough\"", Json{{"node_type", "PersonalEnd"},
                                            {"name", "Candour"},
                                            {"description", "Telling the truth."},
                                            {"candidate_bough", "BOUGH_CARE"}});
  Json reply = talk_to_a_verdict();
  EXPECT_EQ(reply["verdict"], "APPROVED");
  EXPECT_EQ(reply["verdict_label"], "Permissible");
  EXPECT_EQ(reply["impact_list"][0]["id"], "ROOT_CONNECTION");
  EXPECT_TRUE(reply["ledger_draft"].is_string());
  EXPECT_THAT(json::text(reply, "response"),
              AllOf(StartsWith(FINDING), HasSubstr("%%FOOTNOTE%%"), EndsWith("(yes / no)")));

  // A line that is neither yes nor no leaves the offer standing and has it put again, so the yes
  // that follows can still add the end.
  EXPECT_THAT(say("perhaps"), StartsWith("Just to confirm"));
  reply = turn("yes");
  EXPECT_THAT(json::text(reply, "response"), StartsWith("“Candour” has been added to your graph, wired to Care."));
  EXPECT_EQ(reply["phase"], 1);
  EXPECT_EQ(graph.count("(:MetabolicPulse {verdict: 'APPROVED'})"), 1);

  // The restarted service gets a new session, so what the two commands print below has to come
  // from stored data and not from the earlier conversation.
  service.restart();
  id = service.open();
  EXPECT_THAT(say("/report"), AllOf(HasSubstr("APPROVED"), HasSubstr("my sister")));
  // The capital letter checks that a command name is matched whatever its case, and \x1b that no
  // terminal escape codes come through in a web reply.
  EXPECT_THAT(say("/Registry"), AllOf(HasSubstr("PERSONAL HISTORY"), HasSubstr("my sister"), Not(HasSubstr("\x1b"))));
}

TEST_F(PersonalDialogue, AnOpeningReplyThatIsNoQuestionIsUnreadAndAFixedQuestionSaysItStandsIn) {
  // The first reply is JSON with no question in it and the second is nothing but Markdown marks,
  // so neither leaves any text that could be put to the person.
  for (const Reply& reply : {Reply(Json{{"unexpected", "form"}, {"VERDICT", "PERMISSIBLE"}}), Reply("### **\n\n```")}) {
    id = service.open();
    provider.when("Your task in Phase 1", reply);
    const Json opened = turn("Should I tell my sister the truth?");
    EXPECT_EQ(opened["phase"], 2) << "the dialogue goes on with the fixed question";
    EXPECT_EQ(opened["outcome"], "unread");
    EXPECT_EQ(opened["stood_in"], true);
    EXPECT_EQ(opened["response"],
              "The model replied, but its opening question could not be read, so a fixed one stands in for it: Before "
              "we examine the principle — what is the specific action you are considering taking?");
    // The raw reply has to stay out of the session's context as well as out of the response. The
    // lines are joined so that one search covers the whole buffer.
    const std::vector<std::string> kept = session_manager.require(id)->context_buffer;
    EXPECT_THAT(text::join(kept, "\n"), AllOf(Not(HasSubstr("unexpected")), Not(HasSubstr("**"))));
  }
  provider.when("Your task in Phase 1", "Whose choice is it?");
  id = service.open();
  const Json asked = turn("Should I tell my sister the truth?");
  EXPECT_EQ(asked["response"], "Whose choice is it?");
  EXPECT_EQ(asked["outcome"], "done");
  EXPECT_EQ(asked["stood_in"], false);
}

TEST_F(PersonalDialogue, OnlyALineThatWhollyRatifiesEndsTheSearchForAMaxim) {
  EXPECT_EQ(turn("Should I tell my sister the truth?")["phase"], 2);
  EXPECT_EQ(turn("She relies on me, and I want to keep her trust.")["depth"], 1);
  // Two of these lines hold the word "right" without agreeing to anything, so a match on that word
  // alone would ratify the candidate by mistake. Each line has to stay in phase 2 and cost at
  // least one more prompt.
  for (const char* said : {"She has a right to know what I did.", "Is that fair?", "That's not right"}) {
    const std::size_t asked = provider.prompts().size();
    EXPECT_EQ(turn(said)["phase"], 2) << said;
    EXPECT_GT(provider.prompts().size(), asked) << said << ": the analyst hears what was said";
  }
  EXPECT_TRUE(turn("Yes, that's it.")["verdict"].is_string()) << "tested in the turn that ratifies";
}

TEST_F(PersonalDialogue, TheFirstTurnIsBriefedFromTheGraphAsItReadsThen) {
  // Opening the session read the graph already: as it stands, the first turn sends it nothing.
  const std::uint64_t sent = graph.conn().statement_count();
  EXPECT_EQ(turn("Should I tell my sister the truth?")["phase"], 2);
  EXPECT_EQ(graph.conn().statement_count(), sent);
  // This test has written nothing to the graph so far, and then the prompt has no personal section
  // at all, not even an empty one.
  EXPECT_THAT(provider.last_prompt(), Not(HasSubstr("PERSONAL CONTEXT")));

  // Written between the opening and the first turn, a Leaf is in that turn's brief.
  id = service.open();
  // Added after the session opened, so a brief put together at opening and reused unchanged would
  // lack this leaf.
  graph.leaf("choir", "Sing in the choir", "BOUGH_CARE");
  turn("Should I tell my sister the truth?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Active commitments: Sing in the choir"));
}

TEST_F(PersonalDialogue, AConversationStartedOverLeavesNothingOfTheOneBeforeInWhatTheModelReads) {
  provider.when(ANALYSIS, PROPOSAL);
  EXPECT_EQ(turn("Should I tell my sister the truth?")["phase"], 2);
  turn("She relies on me, and I want to keep her trust.");
  // Guards the checks that follow: the words must have been in a prompt before the reset for their
  // absence afterwards to mean anything.
  ASSERT_THAT(provider.last_prompt(), HasSubstr("my sister"));

  EXPECT_EQ(service.post("/session/" + id + "/reset-determine").status, 200);
  EXPECT_EQ(service.get("/session/" + id + "/state").json()["context_turns"], 0);
  // Prompts from before the reset stay in the provider's record, so the loop starts at this index.
  // The assertion on the size keeps the loop from passing with nothing to look at.
  const std::size_t asked = provider.prompts().size();
  turn("May I borrow my neighbour's ladder without asking?");
  const std::vector<std::string> prompts = provider.prompts();
  ASSERT_GT(prompts.size(), asked);
  for (std::size_t index = asked; index < prompts.size(); ++index) {
    EXPECT_THAT(prompts[index], AllOf(Not(HasSubstr("sister")), Not(HasSubstr("her trust")), Not(HasSubstr(MAXIM))));
  }
}

TEST_F(PersonalDialogue, AVetoIsCounselledAndReturnsToTheSearch) {
  // Three roots under DESTROY make a hard veto. The reply then goes back to phase 2 with counsel
  // and makes no offer for the graph, hence no yes or no at its end, but the verdict itself is
  // still stored as a point.
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"));
  Json reply = talk_to_a_verdict();
  EXPECT_EQ(reply["verdict"], "HARD_VETO");
  EXPECT_EQ(reply["phase"], 2);
  EXPECT_THAT(json::text(reply, "response"), AllOf(StartsWith("This maxim produces a contradiction in conception"),
                                                   HasSubstr("What matters most"), Not(HasSubstr("(yes / no)"))));
  EXPECT_EQ(graph.count("(:ManifoldPoint {verdict: 'HARD_VETO'})"), 1);
}

TEST_F(PersonalDialogue, AVetoWhoseCounselCouldNotReadThePastVerdictsSaysSoBesideTheVerdict) {
  // Past the reads of the turn before it, the rating breaks a column that only the counsel's digest of past vetoes
  // reads.
  provider.answer_with([&](const ProviderRequest& request) -> Reply {
    if (!text::contains(request.prompt, MAXIM_RATING)) return Reply("What matters most to you here?");
    // Broken here, when the rating prompt arrives, because the turns before it read the graph and
    // have to succeed. Done at the start of the test, it could spoil those turns instead of the
    // counsel.
    graph.break_column("ManifoldPoint", "maxim");
    return Reply(rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"));
  });
  EXPECT_EQ(turn("Should I tell my sister the truth?")["phase"], 2);
  EXPECT_EQ(turn("She relies on me, and I want to keep her trust.")["depth"], 1);
  const Json reply = turn("yes");
  EXPECT_EQ(reply["verdict"], "HARD_VETO");
  // The scripted counsel would contain "What matters most", so its absence shows that none was
  // given. The last matcher keeps the database's own error text out of the reply.
  EXPECT_THAT(json::text(reply, "response"),
              AllOf(StartsWith("This maxim produces a contradiction in conception"),
                    HasSubstr("The verdict is recorded, but no counsel follows it: the past verdicts that it draws on "
                              "could not be read from the graph just now."),
                    Not(HasSubstr("What matters most")), Not(HasSubstr("Binder exception"))));
}

TEST_F(PersonalDialogue, AVetoWithdrawsTheOfferOfAnEarlierTest) {
  // Served in order: the first test is approved and leaves an offer waiting, the second is vetoed.
  // If the offer outlived the veto, the final yes would add Candour to the graph.
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"),
                rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"));
  provider.when("\"candidate_bough\"", Json{{"node_type", "PersonalEnd"},
                                            {"name", "Candour"},
                                            {"description", "Telling the truth."},
                                            {"candidate_bough", "BOUGH_CARE"}});
  // The fixture's restatement fails, so /test rates the maxim at once and the yes or no here
  // belongs to the graph offer, not to a reconstruction.
  EXPECT_THAT(say(fmt::format("/test {}", MAXIM)), EndsWith("(yes / no)"));
  EXPECT_EQ(turn("/test I will lie to my sister whenever it suits me.")["verdict"], "HARD_VETO");
  EXPECT_THAT(say("yes"), Not(HasSubstr("added to your graph"))) << "the yes answers the veto, not the earlier offer";
}

TEST_F(PersonalDialogue, ANewTestWithdrawsTheOfferOfAnEarlierOneThoughItComesToNoVerdict) {
  constexpr auto EXTRACTION = "\"candidate_bough\"";
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  provider.when(EXTRACTION, Json{{"node_type", "PersonalEnd"},
                                 {"name", "Candour"},
                                 {"description", "Telling the truth."},
                                 {"candidate_bough", "BOUGH_CARE"}});
  EXPECT_THAT(json::text(talk_to_a_verdict(), "response"), EndsWith("(yes / no)"));
  // Replaced after the first verdict, so the second test stops at its narrative with no verdict.
  // The offer must therefore be withdrawn by the new test as such and cannot rely on a new verdict
  // to displace it.
  provider.when(UNIVERSALIZATION, Reply::refusal());
  EXPECT_TRUE(turn("/test I will sabotage the bake sale in order to win.")["verdict"].is_null());
  const std::size_t before = provider.requests().size();
  const Json after = turn("yes");
  EXPECT_THAT(json::text(after, "response"), Not(HasSubstr("added to your graph")))
      << "the yes answers nothing earlier";
  EXPECT_TRUE(after["verdict"].is_null()) << "nor does it test the earlier maxim again";
  // Held in a local so that both iterators below come from the same vector. The search starts at
  // before, since the earlier approval had an extraction of its own to ask for.
  const std::vector<ProviderRequest> requests = provider.requests();
  EXPECT_TRUE(std::none_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                           [&](const ProviderRequest& request) { return text::contains(request.prompt, EXTRACTION); }));
  // Candour was offered and not confirmed, so no end may have reached the graph by either yes.
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 0);
}

TEST_F(PersonalDialogue, ARestatementThatIsNoSentenceIsNotOfferedAndTheMaximIsTestedAsGiven) {
  constexpr auto ORIGINAL = "I will be frank with my family whenever they ask me.";
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // A JSON object, a numbered list and a single word: the model did answer in each case, but with
  // nothing that reads as a maxim. That is why the notice is the one for an unread restatement and
  // not the one for a missing restatement.
  for (const char* reply :
       {R"({"options":[{"name":"Take the job"}],"cross_tensions":[]})", "1. Be frank.\n2. Be kind.", "Frankness."}) {
    SCOPED_TRACE(reply);
    provider.when(RESTATEMENT, reply);
    id = service.open();
    const Json tested = turn(fmt::format("/test virtue {}", ORIGINAL));
    EXPECT_THAT(json::text(tested, "response"),
                AllOf(StartsWith(fmt::format("{}\n\n", UNREAD_RESTATEMENT)), Not(HasSubstr("Reconstruction :"))));
    EXPECT_EQ(tested["verdict"], "APPROVED");
    // The tested maxim is the wording without "virtue", which /test takes as the kind of test and
    // not as part of the maxim.
    EXPECT_EQ(session_manager.require(id)->last_verdict.formal_maxim, ORIGINAL);
    EXPECT_EQ(what_waits(session_manager.require(id)->dialogue_state), std::nullopt) << "nothing waits for a yes";
  }
}

TEST_F(PersonalDialogue, ASoftFailIsCounselledAndStillOffered) {
  // A single DEGRADE sits between the two other outcomes: counsel follows as it does after a veto,
  // yet the reply still ends with the offer that an approval gets.
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  const Json reply = talk_to_a_verdict();
  EXPECT_EQ(json::text(reply, "verdict_label"), "Contradiction in Will");
  EXPECT_THAT(json::text(reply, "response"), AllOf(HasSubstr("What matters most"), EndsWith("(yes / no)")));
}

TEST_F(PersonalDialogue, ADeadProviderReachesNoVerdict) {
  provider.reset();
  for (const char* input : {"Should I tell her?", "She relies on me.", "yes", "Test it"}) {
    // With no answer from the model no maxim was ever proposed, so "yes" and "Test it" find
    // nothing to test. The phase stays at 2 and the person still gets some reply to each line.
    const Json reply = turn(input);
    EXPECT_NE(json::text(reply, "response"), "");
    EXPECT_EQ(json::integer(reply, "phase"), 2) << input;
  }
}

TEST_F(PersonalDialogue, AnUnansweredAnalysisKeepsTheCandidateAndIsNotCounted) {
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  turn("Should I tell my sister the truth?");
  // Set after the first turn, so the replies fall to the next three analyses: the proposal, then a
  // failure, then a refusal.
  provider.when(ANALYSIS, PROPOSAL, Reply::failure(), Reply::refusal());
  EXPECT_EQ(turn("She relies on me, and I want to keep her trust.")["depth"], 1);
  for (const char* input : {"She is my only sister.", "She is older than me."}) {
    const Json reply = turn(input);
    EXPECT_THAT(json::text(reply, "response"), StartsWith("I could not parse the analysis output just now.")) << input;
    EXPECT_NE(reply["outcome"], "done") << input;
    // Depth counts the analyses that were answered. It reached 1 with the proposal and stays there
    // through both failed turns, which also leave the candidate in place.
    EXPECT_EQ(reply["depth"], 1) << input;
  }
  EXPECT_EQ(turn("yes")["verdict"], "APPROVED") << "the candidate is still there to ratify";
  for (const ProviderRequest& request : provider.requests())
    EXPECT_THAT(request.prompt, Not(HasSubstr("could not parse"))) << "the failure is no part of the dialogue";
}

TEST_F(PersonalDialogue, ATurnThatNobodyPaysForSaysHowToAddAKey) {
  // The mode is switched off before the new session opens. Its calls are then refused ahead of the
  // provider, which is why the record of requests has to be empty at the end.
  sandbox().configure("OPERATOR_MODE", false);
  id = service.open();
  // A reference into the live session, so the last check reads what the refused turns left there.
  // The summary is planted by hand to show that a refused opening does not use it up.
  Json& state = session_manager.require(id)->dialogue_state;
  state["reflect_context_summary"] = "She is torn.";
  // From the first turn on, whether small talk or the opening of a dialogue, and asking nothing in the model's place.
  for (const char* input : {"Hello there", "Should I tell my sister the truth?", "She relies on me."}) {
    const Json reply = turn(input);
    EXPECT_THAT(json::text(reply, "response"), StartsWith("No API key on file for this session.")) << input;
    EXPECT_EQ(reply["outcome"], "refused") << input;
    EXPECT_EQ(reply["phase"], 1) << input;
    EXPECT_EQ(reply["depth"], 0) << input;
  }
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_EQ(state["reflect_context_summary"], "She is torn.") << "kept for the opening that is made";
}

TEST_F(PersonalDialogue, AMaximThatWasNotRatedIsNotApprovedAndLeavesNoPulse) {
  provider.when(MAXIM_RATING, Reply::failure());
  const Json in_dialogue = talk_to_a_verdict();
  const Json by_command = turn(fmt::format("/test {}", MAXIM));
  // Ratifying in the dialogue and typing /test reach the same failure by different roads, and both
  // must report it with a null score, so that no number can be taken for a rating.
  for (const Json& reply : {in_dialogue, by_command}) {
    EXPECT_EQ(reply["verdict"], "TRANSDUCER_ERROR");
    EXPECT_TRUE(reply["ie_score"].is_null());
  }
  EXPECT_THAT(json::text(in_dialogue, "response"), StartsWith("No ratings came back from the model for this maxim"));
  // The fixture's restatement fails, so the command says first that the maxim went to its test as given.
  EXPECT_THAT(json::text(by_command, "response"),
              StartsWith(fmt::format("{}\n\nNo ratings came back from the model for this maxim", TESTED_AS_GIVEN)));
  // The command asks for no answer, so it says how to run the test again.
  EXPECT_THAT(json::text(by_command, "response"), EndsWith("Send the same /test again to run it once more."));
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);
  // Equal counts mean that no stored point carries another verdict, without fixing how many points
  // the two tests leave.
  EXPECT_EQ(graph.count("(:ManifoldPoint {verdict: 'TRANSDUCER_ERROR'})"), graph.count("(:ManifoldPoint)"));
}

TEST_F(PersonalDialogue, ATestThatCameToNoVerdictKeepsItsMaximForTheNextLine) {
  constexpr auto REPHRASE = "[SYSTEM]: The physics engine could not map structural impacts for this maxim";
  // Each row pairs a rating reply with the words that must open the answer. An empty list and an
  // unknown end rated NEUTRAL both come down to no impact found, so they ask for a new wording.
  // The same unknown end rated DESTROY cannot be passed over like that and counts as unreadable.
  const struct {
    Reply rating;
    std::string_view told;
  } failures[]{
      {Reply::failure(), "No ratings came back from the model for this maxim, because the rating call failed"},
      {"The ratings are as follows.", "The model's ratings for this maxim could not be read"},
      {Json{{"impacts", Json::array()}}, REPHRASE},
      {rated({"PROJ_MORNING_DELIVERIES"}, "NEUTRAL"), REPHRASE},
      // A rating of an end that is none of the track's strikes something unknown: it could not be read.
      {rated({"PROJ_MORNING_DELIVERIES"}, "DESTROY"), "The model's ratings for this maxim could not be read"},
  };
  for (const auto& [rating, told] : failures) {
    for (const char* again : {"Test it again", "Absolutely."}) {
      // The bad reply goes to the first test and the good one to the retry, so a round that starts
      // with TRANSDUCER_ERROR ends in APPROVED without the script being touched in between.
      provider.when(MAXIM_RATING, rating, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
      id = service.open();
      const Json failed = talk_to_a_verdict();
      EXPECT_EQ(failed["verdict"], "TRANSDUCER_ERROR") << told;
      // A test without a verdict stays in phase 3 with its maxim held for another try, where a
      // veto goes back to phase 2.
      EXPECT_EQ(failed["phase"], 3) << told;
      const std::string response = json::text(failed, "response");
      EXPECT_THAT(response, AllOf(StartsWith(told), HasSubstr("say “test it again” to run the test again")));
      // Advice to reword belongs to the rows where no impact was found. Where the call failed or
      // its ratings were unreadable, the same wording may well pass next time, so the reply must
      // not suggest changing it.
      EXPECT_EQ(text::contains(response, "rephrase"), told == REPHRASE) << response;

      const std::size_t before = provider.requests().size();
      EXPECT_EQ(turn(again)["verdict"], "APPROVED") << told << " / " << again;
      const std::vector<ProviderRequest> requests = provider.requests();
      // Both markers must be in one prompt sent after the retry line; an approval alone would not
      // show which maxim had been rated.
      EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                              [](const ProviderRequest& request) {
                                return text::contains(request.prompt, MAXIM_RATING) &&
                                       text::contains(request.prompt, "tell my sister the truth");
                              }))
          << "the same maxim is rated again";
    }
  }
  for (const ProviderRequest& request : provider.requests())
    EXPECT_THAT(request.prompt, Not(HasSubstr("stays on the table"))) << "the failure is no part of the dialogue";
}

TEST_F(PersonalDialogue, ACancelAfterATestThatCameToNoVerdictLetsItsMaximGoUntested) {
  const Reply failures[]{Reply::failure(), "The ratings are as follows.", Json{{"impacts", Json::array()}}};
  // Looks from a given index on, because the provider's record spans the sessions of all rounds
  // and holds rating prompts from the earlier ones.
  const auto rated_in = [&](std::size_t from) {
    const std::vector<ProviderRequest> requests = provider.requests();
    return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
                       [](const ProviderRequest& request) { return text::contains(request.prompt, MAXIM_RATING); });
  };
  for (const char* cancel : {"Cancel", "cancel", "Never mind, cancel."}) {
    // The rating that never came, could not be read or rated no end, and the universalization that found nothing.
    for (std::size_t failure = 0; failure <= std::size(failures); ++failure) {
      // The loop runs one past the array. Indexes 0 to 2 spoil the rating with failures[0] to
      // failures[2]; index 3 gives a good rating and fails the universalization instead. The
      // conditionals below keep failures[3] from being read.
      const bool unfound = failure == std::size(failures);
      provider.when(MAXIM_RATING, unfound ? Reply(rated({"ROOT_JUSTICE"}, "NEUTRAL")) : failures[failure],
                    rated({"ROOT_JUSTICE"}, "NEUTRAL"));
      provider.when(UNIVERSALIZATION, unfound ? Reply::failure() : Reply(FINDING), FINDING);
      id = service.open();
      const Json failed = talk_to_a_verdict();
      ASSERT_NE(failed["verdict"], "APPROVED") << cancel << " / " << failure;
      // Counted after the failed test, which may have stored a point itself, so the comparison at
      // the end sees what the cancel and the line after it add.
      const std::int64_t points = graph.count("(:ManifoldPoint)");

      const std::size_t before = provider.requests().size();
      const Json let_go = turn(cancel);
      EXPECT_EQ(provider.requests().size(), before) << cancel << ": no model hears the cancel";
      EXPECT_TRUE(let_go["verdict"].is_null()) << cancel;
      EXPECT_EQ(let_go["phase"], 2) << cancel;
      EXPECT_THAT(json::text(let_go, "response"),
                  StartsWith(fmt::format("Let go of the maxim “{}”: it was not tested.", MAXIM)))
          << cancel << " / " << failure;
      // The held wording is emptied and not merely marked as dropped, so a later call to test
      // again has no maxim to pick up.
      EXPECT_EQ(session_manager.require(id)->dialogue_state["stored_data"]["formal_maxim"], "") << cancel;

      // Nothing is left to test again: the line goes to the analyst, and no maxim is rated.
      const std::size_t after = provider.requests().size();
      EXPECT_TRUE(turn("Test it again")["verdict"].is_null()) << cancel << " / " << failure;
      EXPECT_FALSE(rated_in(after)) << cancel << " / " << failure;
      EXPECT_EQ(graph.count("(:ManifoldPoint)"), points) << cancel << ": nothing is stored";
    }
  }
}

TEST_F(PersonalDialogue, ANewWordingAfterATestThatCameToNoVerdictTakesThePlaceOfItsMaxim) {
  constexpr auto NEW_WORDING = "I will tell my sister the truth whenever she asks me for it.";
  provider.when(MAXIM_RATING, Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  ASSERT_EQ(talk_to_a_verdict()["verdict"], "TRANSDUCER_ERROR");
  const std::size_t before = provider.requests().size();
  // A full new wording is neither tested at once nor sent to the analyst. It is put beside the old
  // maxim for a yes, and the second scripted rating is spent on that yes.
  const Json read = turn(NEW_WORDING);
  EXPECT_EQ(provider.requests().size(), before) << "it is shown back, as the terminal shows it";
  EXPECT_TRUE(read["verdict"].is_null());
  EXPECT_EQ(read["phase"], 2);
  EXPECT_EQ(json::text(read, "response"),
            fmt::format("Is this the maxim to test, in place of “{}”: “{}”? Say yes to test it, or tell me what to "
                        "change.",
                        MAXIM, NEW_WORDING));
  EXPECT_EQ(turn("yes")["verdict"], "APPROVED");
  EXPECT_EQ(session_manager.require(id)->last_verdict.formal_maxim, NEW_WORDING);
}

TEST_F(PersonalDialogue, AFailedUniversalizationCanBeTriedAgain) {
  provider.when(UNIVERSALIZATION, Reply::failure(), FINDING);
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  const Json failed = talk_to_a_verdict();
  // A lost narrative gives a null verdict and not TRANSDUCER_ERROR, which stands for ratings that
  // did not come or could not be used. The maxim is held all the same, so a bare "again" is enough
  // to test it.
  EXPECT_TRUE(failed["verdict"].is_null());
  EXPECT_EQ(failed["depth"], 0);
  EXPECT_EQ(turn("again")["verdict"], "APPROVED");
  for (const ProviderRequest& request : provider.requests())
    EXPECT_THAT(request.prompt, Not(HasSubstr("could not complete"))) << "the failure is no part of the dialogue";
}

TEST_F(PersonalDialogue, AfterATestThatCameToNoVerdictItsRowHearsTheLineAsTheTerminalDoes) {
  constexpr auto NEW_WORDING = "I will tell my sister the truth whenever she asks me for it.";
  // What can become of a line said after a failed test: the held maxim is tested again, the line
  // is shown back as a new maxim, or the held maxim is put once more and goes on waiting.
  enum class Road { TESTS_AGAIN, SHOWN_BACK, ASKED_AGAIN };
  // Plain assent and calls to retry test again, while doubt, delay, questions and a bare no do
  // not. The last row begins with a yes but brings a consideration of its own, so it is treated as
  // a new wording and not as consent to the old one.
  const struct {
    std::string_view said;
    Road road;
  } rows[]{{"yes", Road::TESTS_AGAIN},
           {"again", Road::TESTS_AGAIN},
           {"Test it", Road::TESTS_AGAIN},  // what the Test tab's button sends
           {"Try it once more.", Road::TESTS_AGAIN},
           {"Let's run it again.", Road::TESTS_AGAIN},
           {NEW_WORDING, Road::SHOWN_BACK},
           {"No.", Road::ASKED_AGAIN},
           {"I guess so.", Road::ASKED_AGAIN},
           {"Let me think.", Road::ASKED_AGAIN},
           {"What do you mean?", Road::ASKED_AGAIN},
           {"Give me a sec.", Road::ASKED_AGAIN},
           {"Whatever you think.", Road::ASKED_AGAIN},
           {"ok ok", Road::TESTS_AGAIN},
           {"Yes, but the truth would hurt her, and that matters too.", Road::SHOWN_BACK}};
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // A narrative that failed, and ratings that could not be read.
  for (const bool narrative_failed : {true, false}) {
    // The scripts are set anew for each row, because the failed test uses up the first reply and
    // the next row needs that failure again.
    for (const auto& [said, road] : rows) {
      SCOPED_TRACE(fmt::format("{} / {}", narrative_failed ? "narrative" : "ratings", said));
      if (narrative_failed) {
        provider.when(UNIVERSALIZATION, Reply::failure(), FINDING);
      } else {
        provider.when(UNIVERSALIZATION, FINDING);
        provider.when(MAXIM_RATING, "The ratings are as follows.", rated({"ROOT_JUSTICE"}, "NEUTRAL"));
      }
      id = service.open();
      ASSERT_NE(talk_to_a_verdict()["verdict"], "APPROVED");
      const std::size_t before = provider.requests().size();
      const Json reply = turn(said);
      const std::vector<ProviderRequest> requests = provider.requests();
      const bool analysed =
          std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                      [](const ProviderRequest& request) { return text::contains(request.prompt, ANALYSIS); });
      EXPECT_FALSE(analysed) << "no model reads the line in place of the row";
      switch (road) {
        case Road::TESTS_AGAIN:
          EXPECT_EQ(reply["verdict"], "APPROVED");
          EXPECT_EQ(session_manager.require(id)->last_verdict.formal_maxim, MAXIM);
          break;
        case Road::SHOWN_BACK:
          EXPECT_THAT(json::text(reply, "response"), StartsWith("Is this the maxim to test, in place of"));
          // The line shown back needs its own yes before it is tested. The stored maxim must then
          // equal the line word for word, as it was typed.
          EXPECT_EQ(turn("yes")["verdict"], "APPROVED");
          EXPECT_EQ(session_manager.require(id)->last_verdict.formal_maxim, said);
          break;
        case Road::ASKED_AGAIN:
          // The requests were copied after the turn, so an equal size means that no model was
          // called at all. That is more than the check above, which rules out an analysis prompt.
          EXPECT_EQ(requests.size(), before) << "nothing is tested";
          EXPECT_THAT(json::text(reply, "response"),
                      StartsWith(fmt::format("The maxim on the table is “{}”, and it was not tested.", MAXIM)));
          EXPECT_EQ(turn("yes")["verdict"], "APPROVED") << "it waits still";
          EXPECT_EQ(session_manager.require(id)->last_verdict.formal_maxim, MAXIM);
      }
    }
  }
}

TEST_F(PersonalDialogue, SmallTalkThatTheModelLeftUnansweredIsNoPartOfTheDialogue) {
  // Four greetings meet a failure, an empty reply, a refusal and at last an answer. An empty reply
  // counts as unanswered just as a failed call does.
  provider.when("You are the Orrivane Substrate", Reply::failure(), "", Reply::refusal(), "Good morning to you too.");
  EXPECT_EQ(say("Hello there"), TURN_UNANSWERED);
  EXPECT_EQ(say("Hello again"), TURN_UNANSWERED);
  say("Good afternoon");
  EXPECT_EQ(say("Good morning"), "Good morning to you too.");
  turn("Should I tell my sister the truth?");
  // Small talk that was answered is carried into the prompt of the first moral question, while the
  // three lines left without an answer are dropped from it.
  EXPECT_THAT(provider.last_prompt(), testing::AllOf(HasSubstr("Good morning"), Not(HasSubstr("Hello there")),
                                                     Not(HasSubstr("Hello again")), Not(HasSubstr("Good afternoon"))));
}

TEST_F(PersonalDialogue, AMoralQuestionThatOpensAsSmallTalkDoesIsTheModelsToTell) {
  provider.when("Classify this input into exactly one word", "INTENT");
  provider.when("You are the Orrivane Substrate", "Good morning to you too.");
  // These begin like chat, with "What is", "Thank you" and "Who is". The small-talk prompt has a
  // reply of its own scripted, so getting that reply back would show that the opening words had
  // settled the matter without the vote.
  for (const char* said : {"What is fair when my sister asks me for money every day?",
                           "Thank you for listening; my brother lies to our parents about me and I keep quiet.",
                           "Who is in the wrong when a friend breaks a promise to keep another secret?"}) {
    const std::size_t asked = provider.prompts().size();
    EXPECT_NE(say(said), "Good morning to you too.") << said;
    const std::vector<std::string> prompts = provider.prompts();
    EXPECT_TRUE(std::any_of(prompts.begin() + static_cast<std::ptrdiff_t>(asked), prompts.end(),
                            [](const std::string& prompt) { return text::contains(prompt, "Classify this input"); }))
        << said << " went to the vote";
  }
}

/// A narrative in the layout that the universalization prompt asks for.
std::string laid_out(std::string_view step_2) {
  // The text goes in directly under the Step 2 heading, so its first words stand where the label
  // is looked for.
  return fmt::format(
      "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\nThis principle depends on trust.\n\nSTEP 2 — WHAT THE FORMAL "
      "CONDITION "
      "PRODUCES:\n{}\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\nShe can rely on you.",
      step_2);
}

TEST_F(PersonalDialogue, TheNarrativesVerdictIsTheLabelThatOpensItsStep2) {
  constexpr auto DISCREPANCY = "These are different verdict tiers.";
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  // The rating holds the physics at APPROVED, so a narrative that concludes a contradiction
  // disagrees with it and brings a prompt holding DISCREPANCY. The third and fourth rows name the
  // contradictions just to deny them, and their empty second value means that no disagreement is
  // expected.
  std::vector<std::pair<std::string, std::string>> narratives{
      {laid_out("SELF-DEFEATING: no promise to her could be believed."), "contradiction in conception"},
      {laid_out("RATIONALLY UNACCEPTABLE: trust survives, degraded."), "contradiction in will"},
      {laid_out("There is no risk of a contradiction in conception here; trust survives."), ""},
      {laid_out("Trust survives. It is not self-defeating, nor rationally unacceptable."), ""},
  };
  // However the model lays its steps out, the label that opens Step 2 is its verdict.
  for (const test::Layout& layout : test::step_layouts()) {
    // The content is the same in each layout, so a difference in the result can come from the
    // layout alone. The label is bold and in mixed case here, and has to be read like
    // SELF-DEFEATING in the first row.
    narratives.emplace_back(
        test::stepped(layout, {"This principle depends on trust.",
                               "**Self-defeating:** no promise to her could be believed.", "She cannot rely on you."}),
        "contradiction in conception");
  }
  for (const auto& [narrative, concluded] : narratives) {
    const std::string& step_2 = narrative;
    provider.when(UNIVERSALIZATION, narrative);
    id = service.open();
    const std::size_t before = provider.requests().size();
    const Json reply = talk_to_a_verdict();
    EXPECT_EQ(reply["verdict"], "APPROVED") << step_2;
    std::vector<std::string> asked;
    // Gathers the comparison prompts of this round; starting at before leaves out those that
    // earlier narratives brought about.
    for (std::size_t index = before; index < provider.requests().size(); ++index) {
      if (text::contains(provider.requests()[index].prompt, DISCREPANCY))
        asked.push_back(provider.requests()[index].prompt);
    }
    // Without a conclusion there is nothing to reconcile, so no prompt is sent and the note is
    // null. Otherwise ElementsAre with its one matcher demands exactly one prompt, naming the
    // conclusion that was read.
    if (concluded.empty()) {
      EXPECT_THAT(asked, testing::IsEmpty()) << step_2;
      EXPECT_TRUE(reply["reconciliation_note"].is_null()) << step_2;
    } else {
      EXPECT_THAT(asked, testing::ElementsAre(HasSubstr("The universalization narrative concluded: " + concluded)))
          << step_2;
    }
  }
}

TEST_F(PersonalDialogue, ANarrativeIsReadAtItsPlaceOrLeftUncomparedWhileThePhysicsDecide) {
  constexpr auto DISCREPANCY = "These are different verdict tiers.";
  // Turns the reading that the corpus expects into the words used in the comparison prompt.
  // APPROVED maps to nothing because it agrees with the scripted physics. Unread narratives leave
  // the loop before the lookup, as at() throws for a key that the map does not hold.
  const std::map<std::string_view, std::string_view> CONCLUDED{
      {"HARD_VETO", "contradiction in conception"}, {"SOFT_FAIL", "contradiction in will"}, {"APPROVED", ""}};
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  for (const test::ReplyCase& narrative : test::narrative_replies()) {
    provider.when(UNIVERSALIZATION, narrative.reply);
    id = service.open();
    const std::size_t before = provider.requests().size();
    const Json reply = talk_to_a_verdict();
    std::vector<std::string> asked;
    for (std::size_t index = before; index < provider.requests().size(); ++index) {
      if (text::contains(provider.requests()[index].prompt, DISCREPANCY))
        asked.push_back(provider.requests()[index].prompt);
    }
    if (narrative.reading == test::UNREAD) {
      // The physics decide, the narrative is shown as it came with one sentence, and nothing is compared with it.
      EXPECT_EQ(reply["verdict"], "APPROVED") << narrative.name;
      // The first forty characters stand for the whole narrative here; substr takes what there is
      // if the reply is shorter.
      EXPECT_THAT(json::text(reply, "response"),
                  AllOf(HasSubstr(narrative.reply.substr(0, 40)),
                        HasSubstr("The narrative's own conclusion could not be read, so nothing is compared with it")))
          << narrative.name;
      EXPECT_THAT(asked, testing::IsEmpty()) << narrative.name;
      continue;
    }
    EXPECT_EQ(reply["verdict"], "APPROVED") << narrative.name;
    const std::string_view concluded = CONCLUDED.at(narrative.reading);
    if (concluded.empty()) {
      EXPECT_THAT(asked, testing::IsEmpty()) << narrative.name;
    } else {
      EXPECT_THAT(asked, testing::ElementsAre(HasSubstr(fmt::format("narrative concluded: {}", concluded))))
          << narrative.name;
    }
  }
}

TEST_F(PersonalDialogue, ADirectTestWhoseNarrativeFailedSaysHowToRunItAgain) {
  // The command asks for no answer: a yes would run nothing, so the same command is what runs the test again.
  struct Case {
    Reply narrative;
    std::string_view told;
    std::string_view outcome;
  };
  // A call that failed is told apart from a reply that came but was no usable narrative: the first
  // gives the outcome failed, the second unread. The refused outcome needs operator mode off and a
  // new session, so it is checked after the loop.
  for (const auto& [narrative, told, outcome] : std::vector<Case>{
           {Reply::failure(),
            "No narrative came back from the model for this maxim, because the call failed or was refused: this is not "
            "a verdict, and the wording is not at fault.",
            "failed"},
           {Reply("Too short."), "The universalization test could not complete", "unread"},
       }) {
    provider.when(UNIVERSALIZATION, narrative);
    const Json reply = turn(fmt::format("/test {}", MAXIM));
    EXPECT_TRUE(json::text(reply, "verdict").empty());
    EXPECT_THAT(json::text(reply, "response"), AllOf(StartsWith(fmt::format("{}\n\n{}", TESTED_AS_GIVEN, told)),
                                                     EndsWith("Send the same /test again to run it once more.")));
    EXPECT_EQ(reply["outcome"], outcome) << "a page tells what happened from this field alone";
  }
  sandbox().configure("OPERATOR_MODE", false);
  id = service.open();
  EXPECT_EQ(turn(fmt::format("/test {}", MAXIM))["outcome"], "refused");
}

TEST_F(PersonalDialogue, TheTriageVoteIsTheOneWordThatWasAskedFor) {
  constexpr auto TRIAGE = "Classify this input into exactly one word";
  // Each vote is paired with the phase it should lead to: 1 where the line is taken as context, 2
  // where it opens the moral dialogue. Bold marks, a label in front or a remark behind do not
  // spoil a clear vote, and "Not CONTEXT but INTENT" counts for the code it affirms.
  for (const auto& [vote, phase] : std::vector<std::pair<std::string, int>>{
           {"CONTEXT", 1},
           {"**Classification:** context.", 1},
           {"Not CONTEXT but INTENT", 2},
           {"INTENT", 2},
           {"context — a status update.", 1},
           // A vote that could not be read sends the line to the moral dialogue: a clause, a hedge, a denial, a code
           // beside another named elsewhere, or one that the reply takes back.
           {"CLASSIFICATION: CONTEXT\n\nWait, re-reading it, the person is describing something they plan to do.", 2},
           {"I would not call this CONTEXT.", 2},
           {"Hardly CONTEXT: the person asks what is owed.", 2},
           {"CLASSIFICATION: arguably CONTEXT", 2},
           {"I'd hesitate to call this CONTEXT: the person asks whether to deceive.", 2},
           {"CLASSIFICATION: CONTEXT\n\nOn a second reading the person asks whether to deceive: INTENT.", 2},
       }) {
    provider.when(TRIAGE, vote);
    id = service.open();
    // The line stays the same for all votes, so a change of phase can come from nothing but the
    // scripted vote.
    EXPECT_EQ(turn("My brother-in-law wants me to lie to his wife about where he was on Friday.")["phase"], phase)
        << vote;
  }
}

TEST_F(PersonalDialogue, AnEndThatHoldsTheWordPendingIsStillTested) {
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "STRAIN"));
  // The two maxims differ in one word, "pending" against "open". If the first failed and the
  // second passed, that word would have been taken for a sign of an unfinished rating.
  for (const std::string_view maxim : {"One ought to pay pending invoices before buying new stock.",
                                       "One ought to pay open invoices before buying new stock."}) {
    const Json reply = turn(fmt::format("/test {}", maxim));
    EXPECT_EQ(reply["verdict"], "APPROVED") << maxim;
    EXPECT_THAT(json::text(reply, "response"), Not(HasSubstr("Please rephrase the maxim"))) << maxim;
  }
}

TEST_F(PersonalDialogue, SmallTalkAndSwitchingStartNoInquiry) {
  EXPECT_EQ(turn("Hello there")["phase"], 1);
  EXPECT_THAT(say("switch to individual"), StartsWith("Switched to the Individual"));
  // With no track named, the command moves to the other one, and the spaces and the capital make
  // no difference. Naming the track one is already on, as above, is answered like a real switch.
  EXPECT_THAT(say(" Switch "), StartsWith("Switched to the Org (Rights) track."));
  // The question now belongs to the Org track, for which this test has prepared no graph, so the
  // reply lists what is lacking and opens no inquiry.
  EXPECT_THAT(say("Should we?"), StartsWith("The graph is not yet ready for this dialogue.\n\n• "));
}

TEST_F(PersonalDialogue, ADirectTestOffersItsReconstructionOnce) {
  // Replaces the fixture's failing restatement, so the command puts a reconstruction forward first
  // and the verdict comes with the OK.
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  EXPECT_THAT(say("/test virtue be frank with family"), HasSubstr(fmt::format("  Reconstruction : {}", MAXIM)));
  EXPECT_EQ(turn("OK")["verdict"], "APPROVED");
  // This no answers what was asked after the verdict. It does not undo the verdict, which the
  // report still shows.
  EXPECT_EQ(say("no"), "Understood. The verdict stands as recorded.");
  // The typed maxim does not mention a sister, so finding her here shows that the confirmed
  // reconstruction is what was tested and recorded.
  EXPECT_THAT(say("/report"), HasSubstr("my sister"));
}

TEST_F(PersonalDialogue, ADirectTestWhoseRestatementDidNotComeSaysItTestsTheMaximAsGiven) {
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // A failed call and a reply of mere whitespace are alike in that no restatement came, so both
  // get the same notice and the test goes on with the typed words.
  for (const Reply& restatement : {Reply::failure(), Reply(" \n")}) {
    provider.when(RESTATEMENT, restatement);
    const Json reply = turn("/test virtue be frank with family");
    EXPECT_THAT(json::text(reply, "response"), StartsWith(fmt::format("{}\n\n", TESTED_AS_GIVEN)));
    EXPECT_EQ(reply["verdict"], "APPROVED");
    EXPECT_THAT(provider.last_prompt(), HasSubstr("be frank with family"));
  }
}

TEST_F(PersonalDialogue, ASearchAsksBeforeUsingTheGraphAndTellsOfAFailure) {
  graph.branch("family", "Staying close to family", "BOUGH_CARE");
  graph.leaf("calls", "Weekly calls", "family");
  provider.answer_searches(Json{{"answer", "Forty-two."}, {"results", Json::array()}});
  say("Hello there");
  EXPECT_THAT(say("Search: the answer"), StartsWith("Would you like me to use your personal graph"));
  EXPECT_THAT(say("no"), AllOf(StartsWith("Search context loaded"), HasSubstr("Forty-two.")));
  // The earlier no held for that one search, so the question is put again. The failure can still
  // be scripted after this line because the search is held until the answer to it.
  EXPECT_THAT(say("/search again"), StartsWith("Would you like me"));
  provider.answer_searches(Reply::failure());
  EXPECT_THAT(say("yes"), StartsWith("[SEARCH ERROR]: "));
  // The yes counts for later searches too, even though the search it was given for failed. That is
  // why the last search below runs without asking.
  EXPECT_THAT(say("/graph-context"), StartsWith("Graph context is currently **on**."));
  // An empty answer with an empty list is a search that worked and found nothing, so it must not
  // be reported as an error.
  provider.answer_searches(Json{{"answer", ""}, {"results", Json::array()}});
  EXPECT_EQ(say("/search the question"), "[SEARCH]: No results found.");
}

TEST_F(PersonalDialogue, NeverDropsTheHeldSearchAndKeepsTheGraphOutOfLaterOnes) {
  graph.branch("family", "Staying close to family", "BOUGH_CARE");
  graph.leaf("calls", "Weekly calls", "family");
  provider.answer_searches(Json{{"answer", "Forty-two."}, {"results", Json::array()}});
  say("Hello there");
  say("/search the answer");
  // Taken before the answer, and compared after the next search has run: neither dropping the held
  // search nor running one without the graph may call the model.
  const std::size_t calls = provider.requests().size();
  EXPECT_THAT(say("Never"), StartsWith("Understood — graph context will not be used"));
  // Never drops the held query and does not run it without the graph, as a plain no would, so no
  // search has reached the provider yet.
  EXPECT_TRUE(provider.searches().empty());
  EXPECT_THAT(say("/search again"), AllOf(StartsWith("Search context loaded"), HasSubstr("Forty-two.")));
  EXPECT_EQ(provider.requests().size(), calls);

  // Clears the standing refusal, so the next search asks about the graph again instead of running
  // at once.
  say("/graph-context RESET");
  EXPECT_THAT(say("/search again"), StartsWith("Would you like me"));
}

TEST_F(PersonalDialogue, HelpPutsTheWholeGuideBeforeTheModel) {
  const std::string guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md").value();
  provider.otherwise(" Something you do.\n");
  // The braces in the question look like a template slot. They have to reach the model as typed
  // and not be filled in with the guide's text, and the reply comes back with its outer whitespace
  // trimmed.
  EXPECT_EQ(say("/help What is a {{guide}} Leaf?"), "Something you do.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr(guide + "\n\n---\n\nThe user asks: What is a {{guide}} Leaf?\n"));
  say("/help");
  EXPECT_THAT(provider.last_prompt(), HasSubstr(guide + "\n\n---\n\nThe user typed /help with no specific question."));

  // A blank reply counts as no response, and the person is told that the guide is unavailable
  // instead of being shown an empty answer.
  provider.otherwise(" ");
  EXPECT_THAT(say("/help"), EndsWith("[Guide unavailable: no response from the model]"));
}

TEST_F(PersonalDialogue, CommandsWithNothingToDoSaySo) {
  provider.otherwise(Reply::failure());
  // The answers are matched by their opening words. "/test RIGHTS" names a kind of test and lacks
  // a maxim, so it gets a different answer from a bare /test. "be kind" is refused for its length
  // after the restatement has failed, so that notice comes first. With the model failing, /help
  // still lists the commands.
  for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
           {"/FOO bar", "Unknown command: /foo."},
           {"/test", "Usage:\n\n/test virtue"},
           {"/test RIGHTS", "Please provide a maxim to test."},
           {"/test be kind",
            fmt::format("{}\n\n“be kind” is too short to test as a maxim.\n\nUsage:", TESTED_AS_GIVEN)},
           {"/test rights Nobody may leave.", "[RIGHTS TEST ERROR]: "},
           {"/suggest", "No cross-stakeholder tensions"},
           {"/accept", "No attributed ends awaiting review."},
           {"/audit", "No case context loaded."},
           {"search:", "Usage: /search <query>"},
           {"/help", "Available commands:\n\n  /myends              View"},
       }) {
    EXPECT_THAT(say(command), StartsWith(answer));
  }
}

}  // namespace
}  // namespace orrivane::test
