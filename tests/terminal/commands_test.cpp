/*
 * Drives the terminal chat in-process with typed lines and checks what it prints, what it writes
 * to the graph and what it asks of the model. A test first fills the graph and scripts the
 * provider, then hands converse a list of lines and gets the printed text back as one string.
 * Scripted replies are picked by a fragment of the prompt, taken from a queue or used as a
 * fallback, so the order of the typed lines decides which reply is consumed. Several tests
 * converse more than once on one fixture, and what an earlier conversation wrote to the graph is
 * still there for the next. The last test asks the map server for its snapshot over HTTP instead.
 */
#include <gmock/gmock.h>

#include "support/text.h"
#include "terminal/graph_server.h"
#include "tests/harness/web_client.h"
#include "tests/terminal/in_process.h"
#include "vantage_engine/terminal_mediation.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using TerminalCommands = test::InProcessTerminal;

TEST_F(TerminalCommands, EachAnswersOnAFilledGraphAndKeepsToItsTrack) {
  // Ann's leaf hinders bo's, which gives /tensions a pair that crosses two contributors. The naps
  // leaf hangs under the branch “rest” and not directly under a BOUGH_ end, so /myends must also
  // find leaves that are reached through a branch.
  graph.leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("b", "Quiet clinic", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  graph.edge("a", "HINDERS", "b", {{"weight", 0.5}});
  graph.branch("rest", "Rest", "BOUGH_VITALITY");
  graph.leaf("naps", "Naps after the night round", "rest", 0.7, {{"contributor", "ann"}});  // as the browser builds it
  // The blanks around the suggestion are deliberate: the /suggest case expects the maxim trimmed
  // inside its quotation marks. No fragment here matches “Something unrated”, so that /assess has
  // to end in its error line.
  provider.when("TENSION MAXIM SUGGESTION", " I will deliver by day. ");
  provider.when("The user asks: what is a Leaf?", "Something you do.");
  provider.when("Ban visits", Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DESTROY"}}}}});

  // One conversation per entry, with a fragment its output must contain. Further lines answer what
  // the command asks: .CANCEL leaves the composer of /propose, and y confirms the track switch.
  // The /context entry differs, being two commands in a row, where the second is assessed after
  // the first has set the context.
  const std::pair<std::vector<std::string>, const char*> CASES[] = {
      {{"/myends"}, "Night deliveries"},
      {{"/myends"}, "[ann] Naps after the night round  w=0.70"},
      {{"/tensions"}, "Quiet clinic"},
      {{"/suggest"}, "“I will deliver by day.”"},
      {{"/geometry"}, "| 0.826 "},
      {{"/help what is a Leaf?"}, "\nSomething you do.\n"},
      {{"/help"}, "[ORG]\n /exit"},
      {{"/start My own situation"}, "[*] /start is only available in Individual mode."},
      {{"/propose", "a rule", ".CANCEL"}, "[COMPOSE]: Cancelled."},
      {{"/propose Nobody delivers at night"}, "Socratic Partner > "},
      {{"/context Noise at night", "/assess Ban visits | to the clinic"}, "VERDICT : STRUCTURAL_EXCLUSION"},
      {{"/assess Something unrated"}, "[ASSESS ERROR]: "},
      {{"switch to org", "y"}, "Switched to the Org (Rights) track."},
      {{"/mediate"}, "At least two tested maxims from different contributors are required."},
  };
  for (const auto& [lines, expected] : CASES) EXPECT_THAT(converse(lines, Track::ORGANIZATION), HasSubstr(expected));
  // Without a track argument converse runs outside the organization track, where /mediate is
  // refused. The capital M shows that commands are recognized whatever their case, and the refusal
  // prints the name in lower case.
  EXPECT_THAT(converse({"/Mediate"}), HasSubstr("[*] /mediate is only available in Organization mode."));
}

TEST_F(TerminalCommands, ARuleThatNobodyElsesEndsCouldMeetHoldsNoLaterLine) {
  // The one leaf is ann's, and ann is also the member who speaks on the organization track, so
  // there is no end of another contributor for the rule to meet.
  graph.leaf("rota", "Kitchen cleaning", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  provider.otherwise("Tell me more about that, please.");
  for (const char* opening :
       {"/propose Staff shall clean the kitchen on Fridays.", "Should I make the team work nights?"}) {
    // The opening is turned down, and what follows must be handled as ordinary input. A request to
    // add a project therefore gets the offer to create it, which n declines, and is not swallowed
    // as an answer within a dialogue that did not start.
    const std::string said =
        converse({opening, "Add Kitchen rota to the graph", "n", "clear", "Add Kitchen rota to the graph", "n"},
                 Track::ORGANIZATION);
    EXPECT_THAT(said, HasSubstr("The graph is not yet ready to run this dialogue.")) << opening;
    EXPECT_THAT(said, AllOf(Not(HasSubstr("[STICKY-STATE]")), HasSubstr("Create this project in the graph?")))
        << opening;
    // Splitting gives one piece more than there are matches, so two pieces mean the refusal was
    // printed exactly once across the six lines.
    EXPECT_EQ(text::split(said, "not yet ready to run this dialogue").size(), 2u) << opening << ": told once";
  }
}

TEST_F(TerminalCommands, TheEndOfInputAtACommandsQuestionEndsOnlyTheCommand) {
  // Typed like a line, this makes the console report a closed input at that point. Lines queued
  // behind it can still be read, which is how the test sees whether the chat goes on.
  constexpr auto CLOSED = test::FakeConsole::END_OF_INPUT;
  graph.leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  // The saved session waits for ann, so /mediate has a question at which the input can close.
  // Reading the field back after the loop shows that the interrupted command neither advanced nor
  // cleared it.
  TerminalMediationData waiting{.stakeholder_a = "ann", .stakeholder_b = "bo", .pending_response_from = "ann"};
  ASSERT_TRUE(_save_mediation_session(graph.driver(), waiting));
  const std::pair<std::vector<std::string>, const char*> CASES[] = {
      {{"/mediate", CLOSED}, "[*] /mediate stopped: the input was closed.\n"},
      {{"/complete", CLOSED}, "[*] /complete stopped: the input was closed.\n"},
      {{"/test", "virtue", CLOSED}, "[*] /test stopped: the input was closed.\n"},
      {{"/propose", "Nobody delivers", "at night", CLOSED}, "[*] /propose stopped: the input was closed.\n"},
  };
  for (const auto& [lines, expected] : CASES) {
    std::vector<std::string> then_more = lines;
    then_more.emplace_back("/myends");
    const std::string said = converse(then_more, Track::ORGANIZATION);
    EXPECT_THAT(said, HasSubstr(expected));
    // The search begins at the stop message, so the leaf's name has to come from the /myends that
    // follows. Text printed earlier, such as the list /complete shows before asking, cannot
    // satisfy it.
    EXPECT_THAT(said.substr(said.find(expected)), HasSubstr("Night deliveries")) << "back at the prompt";
  }
  EXPECT_EQ(graph.property("MediationSession", waiting.id, "pending_response_from"), "ann")
      << "the session waits as it was saved";

  // An end of input at the main prompt is not absorbed as it is inside a command: it comes out of
  // the engine as EndOfInput. The engine is called directly here so that the exception itself can
  // be checked.
  test::sandbox().console.type({CLOSED, "/myends"});
  EXPECT_THROW(chat_with_orrivane_engine(graph.driver(), get_manifold_map(graph.driver())), EndOfInput)
      << "at the prompt, it leaves";
}

TEST_F(TerminalCommands, CompleteRetiresOnlyTheLeafThatWasNamed) {
  graph.leaf("a", "Apples", "BOUGH_CARE");
  graph.leaf("b", "Bees", "BOUGH_CARE");
  // The first /complete gets an empty answer, which names no leaf and must not fall back to one.
  // The second finds Bees by the lower-case fragment “bee”, and c marks it COMPLETED. The third
  // takes number 1, by now Apples as the one leaf still active, and a marks it ABANDONED.
  EXPECT_THAT(converse({"/complete", "", "/complete", "bee", "c", "/complete", "1", "a"}),
              HasSubstr("Could not identify"));
  EXPECT_EQ(graph.count("(:Project {id: 'b', status: 'COMPLETED', seen: false})"), 1);
  EXPECT_EQ(graph.property("Project", "a", "status"), "ABANDONED");
}

TEST_F(TerminalCommands, AMemberCompletesOnlyTheirOwnLeaves) {
  graph.leaf("g", "Garden", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  graph.leaf("s", "Shed", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  // The member is ann, so “garden” finds nothing although bo's leaf bears that name. Number 1 then
  // means Shed, because the numbering runs over her own leaves; counting bo's as well could retire
  // the wrong one.
  const std::string said =
      converse({"/complete", "garden", "/complete", "", "/complete", "1", "a"}, Track::ORGANIZATION);
  EXPECT_THAT(said, AllOf(HasSubstr("Active ends:\n  [1] Shed\n\n"), Not(HasSubstr("Garden"))));
  // Two refusals are required, one for bo's leaf and one for the empty answer, and (.|\n)* lets
  // the match span the lines between them.
  EXPECT_THAT(said, testing::ContainsRegex("Could not identify that end(.|\n)*Could not identify that end"))
      << "bo's, and nobody's";
  EXPECT_EQ(graph.property("Project", "g", "status"), "ACTIVE");
  EXPECT_EQ(graph.property("Project", "s", "status"), "ABANDONED");
  // Shed was retired above, so ann has nothing left to complete. Garden is still active, but it is
  // bo's and does not count.
  EXPECT_THAT(converse({"/complete"}, Track::ORGANIZATION), HasSubstr("[COMPLETE]: No active ends of yours in graph."));
}

TEST_F(TerminalCommands, AnAimThatWasMentionedCanBeCommittedOnce) {
  provider.answer_searches(Json{{"answer", "Sunny"}});
  provider.otherwise("Fine.");
  // The message carries an aim and a question; the aim is collected while the question gets its
  // answer. In “1 7” the 1 commits the cello and the 7, which matches no candidate, does not block
  // it. The second /candidates finds the list empty, which keeps an aim from being committed
  // twice.
  EXPECT_THAT(
      converse({"I want to learn the cello. What is the weather today?", "/candidates", "1 7", "/candidates"}),
      AllOf(HasSubstr("Orrivane > Fine."), HasSubstr("[+] Committed: 'learn the cello'"), HasSubstr("No candidates")));
  // Outside the organization track the leaf carries no contributor, in contrast to the flute
  // below, which is stored as ann's.
  EXPECT_EQ(graph.count("(p:Project {desc_text: 'learn the cello'})-[:FURTHERS]->() WHERE p.contributor IS NULL"), 1);
  // The empty answer lets /complete print its list without retiring anything, so both listings can
  // be checked for the name in one conversation.
  EXPECT_THAT(converse({"/myends", "/complete", ""}),
              AllOf(HasSubstr("learn the cello  w=0.50"), HasSubstr("] learn the cello\n"), Not(HasSubstr("Unnamed"))))
      << "it is known by what the person said";

  const std::string listed = converse({"I want to restore old chairs.", "/candidates", "1"});
  // Which end lies nearest to the chairs is not fixed by the test, so the stored anchor is read
  // back and the printed list is held against it.
  const KuzuResult anchor = graph.conn().execute(
      "MATCH (:Project {name: 'restore old chairs'})-[f:FURTHERS]->(b:BasalEnd) RETURN b.name AS name, f.weight AS w");
  ASSERT_EQ(anchor.size(), 1u);
  const Row& end = anchor.data()[0];
  // Both wordings are accepted, one for an end that was near and one for the default when none
  // was, but either must name the end the leaf really hangs under.
  EXPECT_THAT(listed, testing::AnyOf(HasSubstr("; nearest to " + end.text("name") + ")"),
                                     HasSubstr("; no end near, so under " + end.text("name") + ")")))
      << "the list names the end that the commit anchored it to";
  EXPECT_EQ(end.number("w"), 0.5);

  converse({"I want to learn the flute. What is the weather today?", "/candidates", "1"}, Track::ORGANIZATION);
  EXPECT_EQ(graph.count("(:Project {desc_text: 'learn the flute', contributor: 'ann'})-[:FURTHERS]->()"), 1)
      << "on a team, the member's aim is the member's Leaf";
}

TEST_F(TerminalCommands, CandidatesAreChosenWithCommasOrBlanksAndWhatIsNotUnderstoodIsSaid) {
  provider.answer_searches(Json{{"answer", "Sunny"}});
  provider.otherwise("Fine.");
  // The first two answers mix words with numbers, so nothing is taken from them: reading “1 but
  // not 2” as 1 and 2 would commit what the person excluded. A bare 9 is a proper line of numbers
  // but outside 1 to 2, and it ends the selection. That is why /candidates is typed again before
  // “1, 2” commits both.
  const std::string said =
      converse({"I want to learn the cello. I want to restore old chairs. What is the weather today?", "/candidates",
                "x, 9", "1 but not 2", "9", "/candidates", "1, 2"});
  EXPECT_THAT(said, HasSubstr("[*] Nothing chosen: only a line of numbers selects, and “x, 9” held 9.\n"));
  EXPECT_THAT(said, HasSubstr("[*] Nothing chosen: only a line of numbers selects, and “1 but not 2” held 1, 2.\n"));
  EXPECT_THAT(said, HasSubstr("[*] Not understood, so left out: 9 (the candidates are numbered 1 to 2).\n"
                              "[*] Could not parse selection."));
  EXPECT_THAT(said, HasSubstr("[COMMITTING 2 node(s) to graph...]"));
  EXPECT_EQ(graph.count("(p:Project) WHERE p.desc_text IN ['learn the cello', 'restore old chairs']"), 2);
}

TEST_F(TerminalCommands, AnAimInATurnThatNobodyPaysForIsNoCandidate) {
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");  // the engine's provider, with no key for it
  const std::string said = converse({"I want to learn the cello.", "/candidates"});
  // The aim is plain in the message, yet collecting it would contradict the notice that nothing
  // was done with it. The list must therefore be empty and the words “the cello” must not show up
  // in it.
  EXPECT_THAT(said, AllOf(HasSubstr("Nothing was done with that message."),
                          HasSubstr("[*] No candidates accumulated yet this session."), Not(HasSubstr("the cello"))));
}

TEST_F(TerminalCommands, AnOpeningThatNobodyPaysForIsNoQuestionOfThePartner) {
  graph.leaf("b", "Quiet clinic", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");  // the engine's provider, with no key for it
  const std::pair<const char*, Track> CASES[] = {
      {"/start I am thinking of telling my manager a lie.", Track::INDIVIDUAL},
      {"/propose Nobody delivers at night", Track::ORGANIZATION},
  };
  for (const auto& [opening, track] : CASES) {
    // The notice must not appear under the partner's name, or the person would take it for the
    // dialogue's first question and answer it, though no dialogue is open.
    EXPECT_THAT(converse({opening}, track), AllOf(HasSubstr("then start again. Nothing was done with that message."),
                                                  Not(HasSubstr("Socratic Partner > "))))
        << opening;
  }
}

TEST_F(TerminalCommands, AnAnswerThatTheModelNeverGaveIsToldAsSuchAndTheNextCommandWorks) {
  graph.leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("b", "Quiet clinic", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  graph.edge("a", "HINDERS", "b", {{"weight", 0.5}});
  // This is the one model reply scripted for the loop below. Other prompts go unanswered and
  // searches fail, which is the state the cases are about.
  provider.when("candidate_maxim", Json{{"move", "QUESTION"}, {"trail_entry", "Promises bind their maker"}});
  provider.answer_searches(test::Reply::failure(500));
  constexpr auto NO_ANSWER = "[LLM ERROR]: no response from the model\n";

  // An entry holds the typed lines, a text that must be printed and one that must be absent. The
  // third is what a missing answer would look like if it were shown as a real one, such as a bare
  // “Orrivane > ” line, a search result heading or two rules with nothing between them.
  const std::tuple<std::vector<std::string>, const char*, const char*> CASES[] = {
      {{"/suggest"}, "[SUGGEST ERROR]: no suggestion came back from the model\n", "Suggested maxim"},
      {{"I want to learn the cello. I want to learn the cello.", "/candidates", "none"}, NO_ANSWER, "Orrivane > \n"},
      {{"/start Should I break my promise?", "It has become costly.", "/summary"}, NO_ANSWER, "──\n\n──"},
      {{"What is the weather today in Paris?"}, "Search failed - falling through", "[SEARCH RESULT]"},
      {{"/explore", "1", "ready", "done"}, "[E2 DISTILLATION ERROR]: ", "Found"},
      {{"Hello!"}, NO_ANSWER, "Orrivane (Casual)"},
      {{"I have a theory that bees navigate by the sun.", "They read the light."},
       "[EXPLORER]: No reply came from the model just now.",
       "Epistemic Explorer > "},
  };
  for (const auto& [lines, told, not_shown] : CASES) {
    // A /myends is added to each conversation and has to list Quiet clinic, so a failed answer
    // must leave the chat able to run the command that comes next.
    std::vector<std::string> then_more = lines;
    then_more.emplace_back("/myends");
    EXPECT_THAT(converse(then_more), AllOf(HasSubstr(told), Not(HasSubstr(not_shown)), HasSubstr("Quiet clinic")))
        << lines.front();
  }

  provider.answer_searches(Json{{"answer", "Sunny"}});
  // The search works now but the model is still silent, so the text found by the search has to be
  // printed after the error line instead of being lost with the model's answer.
  EXPECT_THAT(converse({"What is the weather today in Paris?", "Should I cycle there, then?"}),
              HasSubstr(fmt::format("{}\nOrrivane > Sunny", NO_ANSWER)));
  EXPECT_THAT(provider.prompts(), Not(testing::Contains(HasSubstr("Orrivane: \nPerson: Should I cycle"))))
      << "an answer that never came is not part of the dialogue";
}

TEST_F(TerminalCommands, AnExplorationTurnThatGotNoReplyIsNotCounted) {
  // Nothing is scripted, so the model is silent through both messages. Counting a silent turn
  // would bring the second message to depth 2 of 8 and use up the exploration without a word from
  // the Explorer.
  EXPECT_THAT(converse({"I have a theory that bees navigate by the sun.", "They read the light."}),
              AllOf(HasSubstr("[EXPLORATION CONTINUED]: Depth 1/8"), Not(HasSubstr("Depth 2/"))));
}

TEST_F(TerminalCommands, AFailedOrEmptySearchIsNotAnnouncedAsContext) {
  provider.answer_searches(test::Reply::failure(500));
  // A failed request and an empty result list are told apart, one as an error and one as no
  // results. Neither yields text to keep, so announcing an updated context would be false in both
  // cases.
  EXPECT_THAT(converse({"search: tides"}), AllOf(HasSubstr("[SEARCH ERROR]: "), Not(HasSubstr("context updated"))));
  provider.answer_searches(Json{{"results", Json::array()}});
  EXPECT_THAT(converse({"search: tides"}),
              AllOf(HasSubstr("[SEARCH]: No results found."), Not(HasSubstr("context updated"))));
}

TEST_F(TerminalCommands, TheExplorerSurvivesASwitchAndWritesWhatWasApproved) {
  const auto candidate = [](const char* name, const char* bough) {
    return Json{{"name", name}, {"basal_connections", {bough}}};
  };
  // The queue is used up in order: the opening question first, then the candidates that “ready”
  // asks for. The track switch between them must not consume a reply.
  provider.queue("What matters?",
                 Json{{"candidates", {candidate("Family", "BOUGH_CARE"), candidate("Woodwork", "BOUGH_MASTERY")}}});
  // After the switch, “ready” distills two candidates. The /explore typed during their review must
  // leave them in place: skip then drops Family and y writes Woodwork, hence one node created.
  EXPECT_THAT(
      converse({"/explore", "1", "switch", "y", "ready", "/explore", "skip", "y"}),
      AllOf(HasSubstr("Explorer > What matters?"), HasSubstr("Skipping ‘Family’"), HasSubstr("Nodes created : 1 "),
            HasSubstr("│  Run /graph to view your updated graph.            │")))
      << "the map shows Branches; /myends only Leaves";
  // The second prompt still contains the first question, which shows that the narrative came
  // through the switch and was not started afresh.
  EXPECT_THAT(provider.prompts().at(1), HasSubstr("Explorer: What matters?"));
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Woodwork'})-[]->(:BasalEnd {id: 'BOUGH_MASTERY'})"), 1);
}

TEST_F(TerminalCommands, AnExplorerQuestionThatNeverCameIsNotKeptButThePersonsWordsAre) {
  // Three outcomes in order: the opening question, a failure for the first message and “Why her?”
  // for the second.
  provider.when("NARRATIVE ELICITATION", "What matters?", test::Reply::failure(), "Why her?");
  const std::string said = converse({"/explore", "1", "My sister matters most.", "And my woodwork."});
  EXPECT_THAT(said, AllOf(HasSubstr("What you wrote is kept"), Not(HasSubstr("the situation you’re bringing"))));
  std::string last_asked;
  // The last elicitation prompt holds the longest history. Both messages of the person must stand
  // in it back to back, since no words of the Explorer came between them.
  for (const std::string& prompt : provider.prompts()) {
    if (prompt.find("NARRATIVE ELICITATION") != std::string::npos) last_asked = prompt;
  }
  EXPECT_THAT(last_asked, AllOf(HasSubstr("Person: My sister matters most.\nPerson: And my woodwork."),
                                Not(HasSubstr("Explorer: Tell me"))));
}

TEST_F(TerminalCommands, ADistillationThatNeverCameKeepsTheNarrativeForAnotherReady) {
  // The first “ready” meets the failure and the second gets the candidate, so the narrative has to
  // outlive a failed attempt. The final y approves Family.
  provider.when("E2 SEED DISTILLATION", test::Reply::failure(),
                Json{{"candidates", {{{"name", "Family"}, {"basal_connections", {"BOUGH_CARE"}}}}}});
  EXPECT_THAT(converse({"/explore", "1", "My sister matters most.", "ready", "ready", "y"}),
              AllOf(HasSubstr("It is all kept"), HasSubstr("Found 1 candidate end(s)")));
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Family'})"), 1);
}

TEST_F(TerminalCommands, ARefinementThatNeverCameLeavesTheCandidateAsItWas) {
  provider.queue("What matters?", Json{{"candidates", {{{"name", "Family"}, {"basal_connections", {"BOUGH_CARE"}}}}}});
  provider.when("E2 SEED REFINEMENT", test::Reply::failure());
  // After “ready” a sentence that is neither y nor skip is taken as a wish to change the
  // candidate. When the refinement fails, Family must stay under review unchanged, so that the y
  // behind it still has something to approve.
  EXPECT_THAT(converse({"/explore", "1", "ready", "Make it about my sister alone.", "y"}),
              AllOf(HasSubstr("‘Family’ is as it was"), Not(HasSubstr("Explorer > Can you"))));
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Family'})"), 1);
}

TEST_F(TerminalCommands, NoDialogueStartsWhileTheExplorerHoldsTheTurns) {
  provider.otherwise("What matters?");
  // The /start is refused with its whole text, and the next line must go to the Explorer. Opening
  // a dialogue here would leave two modes claiming the same answer.
  const std::string said =
      converse({"/explore", "1", "/start Should I break my promise to my sister?", "My sister matters most."});
  EXPECT_THAT(said, AllOf(HasSubstr("[*] Already in Explorer mode. Continue the conversation, or type 'done' to exit."),
                          Not(HasSubstr("Classifier bypassed"))));
  EXPECT_THAT(provider.prompts().back(), HasSubstr("My sister matters most.")) << "the Explorer heard it";
}

TEST_F(TerminalCommands, ANewSituationLeavesTheMaximOfTheLastOneBehind) {
  provider.otherwise("Tell me more about that, please.");
  provider.when("candidate_maxim", Json{{"move", "PROPOSE"}, {"candidate_maxim", "One ought to keep a costly promise"}},
                Json{{"move", "QUESTION"}});
  const std::string said = converse({"/start Should I break my promise to my sister?", "It has become very costly.",
                                     "/start Should I move in with my partner?", "Yes, I think so."});
  EXPECT_THAT(said, AllOf(HasSubstr("Candidate proposed"), Not(HasSubstr("Testing it now."))));
}

TEST_F(TerminalCommands, ANewSituationTakesTheNextAnswerWhateverTheLastOneLeftOpen) {
  provider.otherwise("Tell me more about that, please.");
  provider.when("candidate_maxim", Json{{"move", "RATIFY"}, {"premise_text", "Sisters come before friends"}},
                Json{{"move", "QUESTION"}});
  // Two kinds of unfinished business precede the new situation: an offered premise that a yes
  // would settle, and an exploration that would claim the next message as its own.
  const std::tuple<std::vector<std::string>, const char*, const char*> CASES[] = {
      {{"/start Should I break my promise to my sister?", "It has become very costly."},  // offers a premise
       "Premise settled",
       "[No premises settled yet]"},
      {{"I have a theory that bees navigate by the sun."}, "[EXPLORATION", "Routing to Phase 2"},
  };
  for (const auto& [before, not_taken, taken] : CASES) {
    std::vector<std::string> lines = before;
    lines.insert(lines.end(), {"/start Should I move in with my partner?", "Yes, I think so.", "/premises"});
    const std::string said = converse(lines);
    // Cutting at the last “[START]: ” keeps what was printed before the new situation from
    // satisfying or spoiling the check.
    EXPECT_THAT(said.substr(said.rfind("[START]: ")), AllOf(Not(HasSubstr(not_taken)), HasSubstr(taken)))
        << before.back();
  }
}

TEST_F(TerminalCommands, APremiseOfferedBeforeAClearOrTheExplorerIsNotSettledAfterIt) {
  provider.otherwise("Tell me more about that, please.");
  for (const std::vector<std::string>& between : {std::vector<std::string>{"clear", "y"}, {"/explore", "1"}}) {
    // Scripted anew in each round, so that the premise is offered again after the first round has
    // consumed its replies.
    provider.when("candidate_maxim", Json{{"move", "RATIFY"}, {"premise_text", "Sisters come before friends"}},
                  Json{{"move", "QUESTION"}});
    std::vector<std::string> lines{"/start Should I break my promise to my sister?", "It has become very costly."};
    lines.insert(lines.end(), between.begin(), between.end());
    // A “yes” would settle the premise if the offer were still open. In the round that went to the
    // Explorer, “done” ends it before the premises are listed.
    lines.insert(lines.end(), {"yes", "done", "/premises"});
    EXPECT_THAT(converse(lines), AllOf(Not(HasSubstr("Premise settled")), HasSubstr("[No premises settled yet]")))
        << between.front();
  }
}

TEST_F(TerminalCommands, TheMapServesTheLiveEnds) {
  graph.branch("family", "Family", "BOUGH_CARE");
  graph.leaf("calls", "Calls", "family");
  graph.leaf("old", "Old", "family", 0.5, {{"status", "COMPLETED"}});
  const auto server = graph_server::launch(graph.driver(), /*open_browser=*/false);
  const Json snapshot = test::WebClient(server->port()).request("GET", "/snapshot").json();
  // Calls is the one project counted: Old is completed and Family is a branch, so the total is 1.
  EXPECT_EQ(snapshot["total_projects"], 1);
  EXPECT_EQ(snapshot["edges"].size(), 10);
}

}  // namespace
}  // namespace orrivane
