/*
 * Plays conversations of an organisation's members against the web service, with the model's
 * answers scripted, and checks the replies, the phase they report and what is left in the graph.
 * The usual path is a briefing, two lines of argument, a rule proposed by the analyst, a yes, a
 * rating and a verdict with its pulse. Many tests take that path through the fixture's helpers and
 * leave it at one point, such as a failed rating or a cancel. Answers must be scripted before the
 * turn that asks for them, and turns go to the session in id, so a fresh conversation assigns it
 * anew.
 */
#include <thread>

#include "api/core/unanswered.h"
#include "engine/organisation/attributed_ends.h"
#include "engine/organisation/precedents.h"
#include "session/manager.h"
#include "support/text.h"
#include "tests/api/dialogue/fixture.h"

namespace orrivane::test {
namespace {

constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
// A fragment of a prompt, like the two below it: the provider chooses a scripted answer by the
// fragment that the prompt holds, so these must follow the wording of the prompts.
constexpr auto ACCOUNT = "Produce the structured case context now.";
constexpr auto MISSING_ENDS = "IIS AUDIT REQUIREMENTS";
constexpr auto ANALYST = "Set graph_ready to true only";

// The analyst's structured answer. Just the move CONFIRM makes graph_ready true: analysis("ASK")
// carries the same rule and the same filled slots but is not ready.
Json analysis(std::string_view move) {
  return {
      {"move", move},
      {"graph_ready", move == "CONFIRM"},
      {"candidate_maxim", RULE},
      {"latent_end", "balance the budget"},
      {"generalized_principle", "Services may end when funds do."},
      {"slot_fills", {{"role", "Coordinators"}, {"action", "end home visits"}, {"conditions", "the budget is short"}}}};
}

// Only bo's end hangs from BOUGH_CARE and only ann's from BOUGH_POLITEIA. A rating of BOUGH_CARE
// therefore burdens bo alone, while one of BOUGH_AESTHETICS meets neither end and gives the tests
// their verdict without interference.
class OrgDialogue : public WebDialogue {
 protected:
  OrgDialogue() {
    graph.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    graph.leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    // These three are defaults for the ordinary path. A test that needs another answer calls
    // when() again with the same fragment, which replaces the default.
    provider.when(ACCOUNT, "Our cooperative is short of money.");
    provider.when(MISSING_ENDS, "GRAPH COMPLETE");
    provider.when(ANALYST, analysis("CONFIRM"));
    id = service.open_as_member("ann");
  }

  // One "Ready" is enough: the service asks for the account and then for missing ends, and the
  // scripted audit names no party, so no list of suggestions has to be reviewed first.
  void give_briefing() { EXPECT_THAT(say("Ready"), StartsWith("Briefing captured and consolidated")); }

  // Needs a briefing on record and a script for RULE_RATING. It takes three turns, and the reply
  // it returns is that of the yes, where the test runs.
  Json argue_to_a_verdict() {
    // EXPECT and not ASSERT here: gtest's fatal macros return without a value, so they do not
    // compile in a function that returns Json.
    EXPECT_EQ(turn("We must end the home visits.")["phase"], 2);
    EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: We must end the home visits."));
    // The analyst's rule waits for a yes, which tests it in that turn.
    const Json proposed = turn("As coordinator, when the budget is short.");
    EXPECT_EQ(proposed["phase"], 2);
    EXPECT_THAT(json::text(proposed, "response"), HasSubstr("Type ‘yes’ to proceed."));
    return turn("yes");
  }

  Json talk_to_a_verdict() {
    give_briefing();
    return argue_to_a_verdict();
  }

  // Initialised after the base class and before the constructor's body, which already adds leaves
  // to it.
  Graph graph{"org"};
};

TEST_F(OrgDialogue, ARuleThatCoexistsLeavesAPulseAndAPrecedent) {
  // Even a DEGRADE does no harm here, because the rated bough carries no member's end: the score
  // is 0 and the dialogue goes back to phase 1.
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  Json reply = talk_to_a_verdict();
  EXPECT_EQ(reply["verdict_label"], "In Accord with Right");
  EXPECT_EQ(reply["ie_score"], 0.0);
  EXPECT_EQ(reply["phase"], 1);
  EXPECT_EQ(graph.count("(:MetabolicPulse {verdict: 'COEXISTS'})"), 1);
  EXPECT_THAT(load_org_precedents(PersonName::read("ann")), HasSubstr("No rights interference"));

  // From here a new rating would fail, so COEXISTS can come from nothing but the ratings of the
  // first test.
  provider.when(RULE_RATING, Reply::failure());
  EXPECT_EQ(turn(fmt::format("/test rights {}", RULE))["verdict"], "COEXISTS") << "the ratings are reused";
}

TEST_F(OrgDialogue, AYesToAnotherQuestionHearsTheRuleProposedAndOnlyTheNextYesTestsIt) {
  Json asked = analysis("ASK");
  asked.erase("generalized_principle");  // no summary yet
  asked["candidate_maxim"] = "";
  // The first analysis is for the line about the coordinator and leads to a question; the second
  // is for the first "Yes." and brings the rule.
  provider.when(ANALYST, asked, analysis("CONFIRM"));
  provider.when("move the graph readiness forward", "Is the budget short every month?");
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  give_briefing();
  turn("We must end the home visits.");
  EXPECT_EQ(say("As coordinator, when the budget is short."), "Is the budget short every month?");

  // The yes answers the question about the budget: the rule that is made of it is put to the person first.
  const Json proposed = turn("Yes.");
  EXPECT_EQ(proposed["phase"], 2);
  EXPECT_TRUE(proposed["verdict"].is_null());
  // Not compared with false, so that a null passes as well: what matters is that the rule is not
  // reported as ready.
  EXPECT_NE(proposed["org_phase3_ready"], true);
  EXPECT_THAT(json::text(proposed, "response"),
              AllOf(StartsWith("The proposed rule is: “"), HasSubstr("end home visits when the budget is short")));
  // The pattern names no verdict, so a pulse of any kind would be counted: together with the null
  // verdict it shows that the first yes tested nothing.
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);

  EXPECT_EQ(turn("Yes.")["verdict_label"], "In Accord with Right");
}

TEST_F(OrgDialogue, AnAuditThatGoesOnAfterItsClearLineIsShownWithTheVerdict) {
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  // The text after "AUDIT: " is handed on whole. A check for CLEAR that dropped the rest would
  // lose the warning about night staff; the verdict itself is not changed by it.
  provider.when("performing an argument audit", "AUDIT: CLEAR, but the rule leaves night staff unprotected.");
  const Json reply = talk_to_a_verdict();
  EXPECT_EQ(reply["verdict_label"], "In Accord with Right");
  EXPECT_EQ(reply["argument_audit"], "CLEAR, but the rule leaves night staff unprotected.");
}

TEST_F(OrgDialogue, AnUnevenBurdenIsCounselledAndOutlivesARestart) {
  // Both passes of the loop write to the same graph, so the pulse is looked up by its verdict:
  // that keeps the second pass from finding the first one's.
  constexpr auto PULSE = R"(
      MATCH (m:MetabolicPulse {verdict: $verdict})
      RETURN m.maxim_text AS rule, m.contributor AS proposer, m.ie_score AS score)";
  struct Case {
    const char *severity, *verdict, *label, *counsel_prompt;
    double delta;
  };
  give_briefing();  // Once: later sessions find it on record.
  // The whole loss falls on bo, so the severity alone decides the case: STRAIN scores 0.2 and is
  // ASYMMETRIC, DEGRADE scores 0.6 and is DISPROPORTIONATE.
  for (const auto& [severity, verdict, label, counsel_prompt, delta] : {
           Case{"STRAIN", "ASYMMETRIC", "Asymmetric Burden", "what would reduce the asymmetry", 0.2},
           Case{"DEGRADE", "DISPROPORTIONATE", "Disproportionate Burden", "greater proportionality", 0.6},
       }) {
    SCOPED_TRACE(verdict);
    provider.when(RULE_RATING, rated({"BOUGH_CARE"}, severity));
    // Of these four lines two reach the person: the "---" and the "An error: none" are taken out,
    // and "Bo bears it." and "Ask Bo first." are joined by one line break before the footnote
    // mark.
    provider.when(counsel_prompt, "Bo bears it.\n---\nAn error: none\nAsk Bo first.");
    const Json reply = argue_to_a_verdict();
    EXPECT_EQ(json::text(reply, "verdict"), verdict);
    EXPECT_EQ(json::text(reply, "verdict_label"), label);
    EXPECT_DOUBLE_EQ(json::number(reply, "ie_score"), delta);
    EXPECT_EQ(json::integer(reply, "phase"), 1);
    EXPECT_THAT(json::text(reply, "response"),
                HasSubstr("members.\n\n\n\nBo bears it.\nAsk Bo first.\n\n%%FOOTNOTE%%"));

    // The service is restarted and the fixture's own connection closed before the pulse is read,
    // so what is found below was kept in the file and not in a session's memory.
    service.restart();
    graph.conn().while_closed([] {});  // The fixture would keep the file open.
    id = service.open_as_member("ann");
    const Row pulse = graph.conn().execute(PULSE, {{"verdict", verdict}}).single().value();
    EXPECT_EQ(pulse.text("rule"), RULE);
    EXPECT_EQ(pulse.text("proposer"), "ann");
    EXPECT_DOUBLE_EQ(pulse.number("score"), delta);
    EXPECT_THAT(load_org_precedents(PersonName::read("ann")), HasSubstr(verdict));
  }
}

TEST_F(OrgDialogue, ARightsTestIsReadBackAsTheTestThatItWas) {
  provider.when(RULE_RATING, rated({"BOUGH_CARE"}, "STRAIN"));
  // The command needs no briefing and no proposal: it is the first thing said in this session.
  Json tested = turn(fmt::format("/test rights {}", RULE));
  EXPECT_EQ(tested["verdict"], "ASYMMETRIC") << tested["response"];
  EXPECT_DOUBLE_EQ(json::number(tested, "ie_score"), 0.2);

  id = service.open_as_member("ann");  // A new session finds the test in the graph alone.
  const WebReply reply = service.post("/report/generate", {{"session_id", id}, {"mode", "verdict"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Not const on purpose of the lookups below: on a mutable Json a missing key yields null and a
  // failed comparison, where a const one has no defined result.
  Json report = reply.json()["data"];
  EXPECT_EQ(report["verdict_source"], "history");
  Json& rights = report["last_verdict"]["rights_result"];
  EXPECT_EQ(rights["verdict"], "ASYMMETRIC");
  EXPECT_DOUBLE_EQ(json::number(rights, "ks_delta"), 0.2);
  EXPECT_EQ(rights["ks_fractions"], (Json{{"bo", 0.8}}));
  // The contributor is the member who ran the test, while the fractions name the member it
  // burdens, so ann and bo must not change places.
  EXPECT_EQ(report["last_verdict"]["contributor"], "ann");
}

TEST_F(OrgDialogue, MembersWritingAtOnceLoseNothing) {
  // Stay at ten or fewer: the tags are searched for as substrings, and "member_1" would also be
  // found in "member_10".
  constexpr int MEMBERS = 6;
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  {
    // The inner block matters: leaving it destroys the jthreads, which joins them, so the counts
    // below are taken when the last member has finished.
    std::vector<std::jthread> members;
    for (int member = 0; member < MEMBERS; ++member) {
      // The number is captured by value, since the loop goes on changing its variable while the
      // threads run. Each thread speaks in a session of its own and leaves the fixture's id alone.
      members.emplace_back([this, member] {
        const std::string tag = fmt::format("member_{}", member);
        const std::string session = service.open_as_member(tag);
        const auto post = [&](std::string_view target, Json body) {
          body["session_id"] = session;
          const WebReply reply = service.post(target, body);
          EXPECT_EQ(reply.status, 200) << tag << " " << target;
          return reply.json();
        };
        post("/nodes/create", {{"name", "Chairs of " + tag},
                               {"description", "Mending the hall's chairs every week"},
                               {"basal_connections", {"BOUGH_CARE"}}});
        post("/dialogue/turn", {{"input", "Our hall needs its chairs mended."}});
        EXPECT_THAT(json::text(post("/dialogue/turn", {{"input", "Ready"}}), "response"),
                    StartsWith("Briefing captured and consolidated"));
        post("/dialogue/turn", {{"input", "We must end the home visits."}});
        // Creating an end between two turns mixes graph writes with the dialogue. Neither this
        // bough nor BOUGH_CARE is the one that is rated, so the new ends do not alter the verdict.
        post("/branches/create", {{"name", "Craft of " + tag}, {"basal_connections", {"BOUGH_MASTERY"}}});
        post("/dialogue/turn", {{"input", "As coordinator, when the budget is short."}});
        EXPECT_EQ(post("/dialogue/turn", {{"input", "yes"}})["verdict"], "COEXISTS") << tag;
      });
    }
  }
  // The one on top is the fixture's "Home visits", which already furthers BOUGH_CARE: 1 + 6 = 7.
  // No fixture end furthers BOUGH_MASTERY, so the next count is 6.
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->(:BasalEnd {id: 'BOUGH_CARE'})"), 1 + MEMBERS);
  EXPECT_EQ(graph.count("(:PersonalEnd)-[:FURTHERS]->(:BasalEnd {id: 'BOUGH_MASTERY'})"), MEMBERS);
  // All six test the same rule, and still each test leaves a pulse of its own instead of being
  // merged into one.
  EXPECT_EQ(graph.count("(:MetabolicPulse {verdict: 'COEXISTS'})"), MEMBERS);
  // The members' briefings meet in this one node, so a write that overwrote another's would show
  // as a missing tag.
  const std::string briefed =
      graph.conn().execute("MATCH (g:GroupBrief) RETURN g.contributors AS tags").single().value().text("tags");
  for (int member = 0; member < MEMBERS; ++member) {
    const std::string tag = fmt::format("member_{}", member);
    EXPECT_THAT(briefed, HasSubstr(tag)) << "every account is in the one group brief";
    // The graph holds six pulses, yet each member's precedents count one: they are read by person.
    EXPECT_THAT(load_org_precedents(PersonName::read(tag)), HasSubstr("(last 1 verdict(s)"));
  }
}

TEST_F(OrgDialogue, ARuleThatWasNotRatedLeavesNothing) {
  provider.when(RULE_RATING, Reply::failure());
  Json reply = talk_to_a_verdict();
  EXPECT_EQ(reply["verdict"], "TRANSDUCER_ERROR");
  // Null and not 0, because 0 is a real score, that of a rule which interferes with nobody.
  EXPECT_TRUE(reply["ie_score"].is_null());
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);
  EXPECT_EQ(load_org_precedents(PersonName::read("ann")), "");
  EXPECT_THAT(say(fmt::format("/test rights {}", RULE)), StartsWith("[RIGHTS TEST ERROR]: "));
}

TEST_F(OrgDialogue, ARuleWhoseTestCameToNoVerdictStaysForTheNextLine) {
  // Three ways to come to no verdict: the call fails, the answer cannot be read, or it is well
  // formed and lists no impacts. Each has its own explanation, but the rule is kept in all three.
  const struct {
    Reply rating;
    std::string_view told;
  } failures[]{
      {Reply::failure(), "No ratings came back from the model for this rule, because the rating call failed"},
      {"Interference is unclear.", "The model's ratings for this rule could not be read"},
      {Json{{"impacts", Json::array()}}, "[SYSTEM]: The physics engine could not map structural impacts for this rule"},
  };
  give_briefing();
  for (const auto& [rating, told] : failures) {
    for (const char* again :
         {"Test it again", "Absolutely.", "Run the test again.", "Try it once more.", "Let's run it again."}) {
      // Two answers in order: the first spoils the test, the second serves the retry. They are
      // scripted anew for each phrase, since the pass before has used its own up.
      provider.when(RULE_RATING, rating, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
      id = service.open_as_member("ann");
      const Json failed = argue_to_a_verdict();
      EXPECT_EQ(failed["verdict"], "TRANSDUCER_ERROR") << told;
      // Phase 3 is what shows that the rule is still waiting; a verdict such as In Accord with
      // Right leads to phase 1, and the dialogue about a rule is phase 2.
      EXPECT_EQ(failed["phase"], 3) << told;
      EXPECT_THAT(json::text(failed, "response"),
                  AllOf(StartsWith(told), HasSubstr("The rule stays on the table: say “test it again”"),
                        Not(HasSubstr("rephrase")), Not(HasSubstr("maxim"))));
      const Json tested = turn(again);
      EXPECT_EQ(tested["verdict_label"], "In Accord with Right") << told << " / " << again;
      EXPECT_THAT(provider.last_prompt(), Not(HasSubstr(ACCOUNT))) << "no line goes to the briefing intake";
    }
  }
  // Three failures times five phrases make 15 pulses, one for each retry; a failed test that left
  // a pulse would raise the count.
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), std::size(failures) * 5) << "only the rules that were tested";

  // A line that says nothing of its own is no rule: the rule that waits is asked about again, and stays.
  provider.when(RULE_RATING, Reply::failure(), rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  id = service.open_as_member("ann");
  ASSERT_EQ(argue_to_a_verdict()["verdict"], "TRANSDUCER_ERROR");
  for (const char* said : {"Let me think.", "No.", "I guess so.", "Why not?"}) {
    // The number of requests before the line is kept, and it must be the same after it, which
    // shows that the service answers by itself.
    const std::size_t asked = provider.requests().size();
    EXPECT_THAT(json::text(turn(said), "response"),
                StartsWith(fmt::format("The rule on the table is “{}”, and it was not tested.", RULE)))
        << said;
    EXPECT_EQ(provider.requests().size(), asked) << said << ": no model reads it";
  }
  // The good rating is still unused after those four remarks, so this retry receives it.
  EXPECT_EQ(turn("Try it once more.")["verdict_label"], "In Accord with Right");

  // A new wording is the dialogue's: the analyst reads it, and its rule is put to the proposer as before the test.
  provider.when(RULE_RATING, Reply::failure());
  id = service.open_as_member("ann");
  ASSERT_EQ(argue_to_a_verdict()["verdict"], "TRANSDUCER_ERROR");
  constexpr auto NEW_WORDING = "Coordinators may shorten home visits when the budget is short.";
  // Marks the place in the request log where this turn begins. Earlier requests include the
  // briefing's own, which do hold ACCOUNT and would spoil the search.
  const std::size_t before = provider.requests().size();
  const Json read = turn(NEW_WORDING);
  EXPECT_TRUE(read["verdict"].is_null());
  EXPECT_EQ(read["phase"], 2);
  // Taken once into a local, because begin and end must belong to the same vector.
  const std::vector<ProviderRequest> requests = provider.requests();
  EXPECT_TRUE(std::none_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                           [](const ProviderRequest& request) { return text::contains(request.prompt, ACCOUNT); }))
      << "the line is no account for the briefing";
  // The scripted analyst returns RULE whatever it is told, so the reply cannot show whether the
  // new wording was heard; the session's buffer is looked into instead.
  EXPECT_THAT(text::join(session_manager.require(id)->context_buffer, "\n"), HasSubstr(NEW_WORDING))
      << "the dialogue takes it up";
}

TEST_F(OrgDialogue, ACancelAfterATestThatCameToNoVerdictLetsItsRuleGoUntested) {
  give_briefing();
  // Tells whether a rating was asked for at or after a given place in the request log.
  const auto rated_in = [&](std::size_t from) {
    const std::vector<ProviderRequest> requests = provider.requests();
    return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
                       [](const ProviderRequest& request) { return text::contains(request.prompt, RULE_RATING); });
  };
  for (const Reply& rating :
       {Reply::failure(), Reply("Interference is unclear."), Reply(Json{{"impacts", Json::array()}})}) {
    for (const char* cancel : {"Cancel", "Never mind, cancel."}) {
      // The second rating would succeed, so a rule wrongly kept after the cancel would show itself
      // as a verdict.
      provider.when(RULE_RATING, rating, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
      id = service.open_as_member("ann");
      ASSERT_EQ(argue_to_a_verdict()["verdict"], "TRANSDUCER_ERROR") << cancel;
      const std::size_t before = provider.requests().size();
      const Json let_go = turn(cancel);
      EXPECT_EQ(provider.requests().size(), before) << cancel << ": no model hears the cancel";
      EXPECT_TRUE(let_go["verdict"].is_null()) << cancel;
      EXPECT_EQ(let_go["phase"], 2) << cancel;
      EXPECT_THAT(json::text(let_go, "response"),
                  StartsWith(fmt::format("Let go of the rule “{}”: it was not tested.", RULE)))
          << cancel;
      // After the cancel these words are an ordinary line and may well reach a model, so comparing
      // the number of requests would not do: the search is for a rating prompt.
      const std::size_t after = provider.requests().size();
      EXPECT_TRUE(turn("Test it again")["verdict"].is_null()) << cancel;
      EXPECT_FALSE(rated_in(after)) << cancel << ": nothing is left to test again";
    }
  }
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);
}

TEST_F(OrgDialogue, ARightsTestThatCouldNotReadTheGraphKeepsItsRule) {
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  give_briefing();
  turn("We must end the home visits.");
  turn("As coordinator, when the budget is short.");
  // Broken only after the rule has been proposed, so that the earlier turns still read the graph
  // and the failure falls in the test itself. The rating is scripted to succeed.
  graph.break_column("Project", "contributor");
  const Json failed = turn("yes");
  // The column gets its name back before the retry, which has to read the same graph successfully.
  graph.conn().execute("ALTER TABLE Project RENAME broken_contributor TO contributor");
  EXPECT_EQ(failed["verdict"], "TRANSDUCER_ERROR");
  EXPECT_EQ(failed["phase"], 3);
  EXPECT_THAT(json::text(failed, "response"),
              AllOf(StartsWith("The test of this rule could not be completed, which is no approval of it: "),
                    HasSubstr("contributor"), HasSubstr("say “test it again”")));
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 0);
  EXPECT_EQ(turn("Test it again")["verdict_label"], "In Accord with Right");
}

TEST_F(OrgDialogue, OnlyTestedAlternativesCountTowardsTheThree) {
  const Json excludes = rated({"BOUGH_CARE"}, "DESTROY");
  // The first rating is for the rule itself, the others are for alternatives. The second
  // alternative fails, so it does not count: the exclusions come in turns one, three and four, and
  // the fourth turn is the one that ends in RIGHTS_CONFLICT.
  provider.when(RULE_RATING, excludes, excludes, Reply::failure(), excludes);
  EXPECT_EQ(talk_to_a_verdict()["verdict"], "STRUCTURAL_EXCLUSION");
  for (const Json& verdict : {Json(), Json("TRANSDUCER_ERROR"), Json(), Json("RIGHTS_CONFLICT")}) {
    EXPECT_EQ(turn("End them in winter only.")["verdict"], verdict);
  }
}

TEST_F(OrgDialogue, GivingUpEndsTheAlternativesWithoutTestingOne) {
  provider.when(RULE_RATING, rated({"BOUGH_CARE"}, "DESTROY"));
  talk_to_a_verdict();
  const std::size_t calls = provider.requests().size();
  // Recognised in capitals and with words around it. The number of requests stays the same, so no
  // model is asked what was meant.
  Json reply = turn("Oh, NEVER MIND, then.");
  EXPECT_THAT(json::text(reply, "response"), StartsWith("No rights-compatible alternative was found."));
  EXPECT_EQ(reply["verdict_label"], "Rights Conflict");
  EXPECT_EQ(reply["phase"], 2);
  EXPECT_TRUE(reply["ie_score"].is_null());
  EXPECT_EQ(provider.requests().size(), calls);
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 1) << "only the exclusion is recorded";

  // The alternatives are over by now, so this line is ordinary dialogue although it begins with
  // the same words: it brings neither a verdict nor a change of phase.
  provider.when(ANALYST, analysis("ASK"));
  reply = turn("Never mind that; we could raise the fees.");
  EXPECT_EQ(reply["phase"], 2);
  EXPECT_TRUE(reply["verdict"].is_null());
}

TEST_F(OrgDialogue, AnAlternativeCanClear) {
  // The ratings are used in order: the rule destroys bo's end, and the alternative concerns the
  // same bough but leaves it as it was.
  provider.when(RULE_RATING, rated({"BOUGH_CARE"}, "DESTROY"), rated({"BOUGH_CARE"}, "NEUTRAL"));
  talk_to_a_verdict();
  EXPECT_EQ(turn("Raise the fees instead.")["verdict_label"], "Rights-Compatible Alternative Found");
}

TEST_F(OrgDialogue, AQuestionOrABareAnswerIsNoAlternativeAndIsNotTested) {
  provider.when(RULE_RATING, rated({"BOUGH_CARE"}, "DESTROY"), rated({"BOUGH_CARE"}, "NEUTRAL"));
  talk_to_a_verdict();
  const auto ratings = [&] {
    return std::ranges::count_if(provider.prompts(),
                                 [](const std::string& prompt) { return text::contains(prompt, RULE_RATING); });
  };
  // The second of these is a question without a question mark and has to be recognised by its
  // wording.
  for (const char* said : {"What do you mean?", "Why would that close their paths", "Yes.", "OK, thanks."}) {
    const auto rated_before = ratings();
    const Json reply = turn(said);
    EXPECT_TRUE(reply["verdict"].is_null()) << said;
    EXPECT_THAT(json::text(reply, "response"),
                StartsWith("Nothing was tested: a question or a bare answer states no alternative."))
        << said;
    EXPECT_EQ(ratings(), rated_before) << said << ": nothing was tested";
  }
  // None of the four remarks took the NEUTRAL rating, so it is there for the first real
  // alternative.
  EXPECT_EQ(turn("Raise the fees instead.")["verdict_label"], "Rights-Compatible Alternative Found");
}

TEST_F(OrgDialogue, OnlyAnUndeniedReadyAfterTheSummaryStartsTheTest) {
  // The analyst does not confirm, but its answer includes the generalized principle, so there is a
  // summary to consent to.
  provider.when(ANALYST, analysis("ASK"));
  for (const char* input : {"ready", "We must end the visits.", "As coordinator.", "For the budget."}) say(input);
  // Each of these holds the word "ready" without consenting: one denies it, one says it of the
  // budget, one asks.
  for (const char* said : {"I'm not ready", "Do it when the budget is ready.", "Is it ready?"}) {
    EXPECT_EQ(turn(said)["phase"], 2) << said;
  }
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  // Consent does not need the word "ready", and no further yes is asked for.
  EXPECT_EQ(turn("Go ahead")["verdict_label"], "In Accord with Right") << "the analysis runs in the turn that consents";
}

TEST_F(OrgDialogue, ABriefingSurvivesAFailureAndItsSuggestedEndsAreReviewed) {
  // The failure meets the first "ready" and leaves the briefing open; the second "ready" gets the
  // account and goes on to the suggested ends.
  provider.when(ACCOUNT, Reply::failure(), "Our cooperative is short of money.");
  provider.when(MISSING_ENDS,
                "PARTY: Bo\nEND NAME: Training\nDESCRIPTION: Learning the trade.\nBOUGH: BOUGH_MASTERY\nREASON: At "
                "stake.\nPARTY: Jo\nEND NAME: Rest\nDESCRIPTION: Days off.\nBOUGH: BOUGH_VITALITY\nREASON: Tired.\n"
                "PARTY: B.O\nEND NAME: Pay\nDESCRIPTION: Wages.\nBOUGH: BOUGH_CARE\nREASON: Low.");
  // Keys that look alike, against loose matching: "B.O" must become bo and not b, and "Jo" must
  // not become joanne but stay as the model wrote it.
  graph.node("Contributor", "b");
  graph.node("Contributor", "bo");
  graph.node("Contributor", "joanne");  // whose name holds "jo", and who is nobody else
  EXPECT_EQ(turn("What is lacking is money.")["briefing_active"], true);
  provider.when("Continue the elicitation.", Reply::failure(), "What else is short?");
  EXPECT_EQ(say("What is lacking is time."), TURN_UNANSWERED);
  EXPECT_EQ(say("What is lacking is staff."), "What else is short?");
  // The line whose turn went unanswered is not kept: the next prompt has the first remark and not
  // the one about time.
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("lacking is money"), Not(HasSubstr("lacking is time"))));
  EXPECT_EQ(say("ready"), "The briefing could not be saved. Type ready to try again.");
  EXPECT_THAT(say("ready"), HasSubstr("1. [AI-SUGGESTED — Bo] Training → BOUGH_MASTERY"));
  // Only a line made of numbers selects.
  for (const char* said : {"the first", "1 but not 3", "Add 1."})
    EXPECT_THAT(say(said), StartsWith("Please type the item numbers")) << said;
  // A party is the member whose key the model's name has, never one whose name holds it or is held in it.
  EXPECT_THAT(say("1, 2, 3, 7"), HasSubstr("declarations): Training (bo), Rest (Jo), Pay (bo)."));
  EXPECT_EQ(graph.count("(:Project {contributor: 'joanne'})"), 0);
  EXPECT_EQ(graph.count("(:Project {contributor: 'b'})"), 0);

  // Bo finds just the two ends attributed to bo, Training and Pay; Rest belongs to another party.
  id = service.open_as_member("bo");
  EXPECT_EQ(say("/contest 9"), "No matching ends found.");
  EXPECT_EQ(say("Accept all"), "Accepted: Training\nAccepted: Pay");
  EXPECT_EQ(graph.count("(:Project {attestation_status: 'confirmed', contributor: 'bo'})"), 2);
}

TEST_F(OrgDialogue, ContestingAnEndFlagsTheVerdictThatReliedOnIt) {
  // Both ends must exist before the verdict is given, or it could not have relied on the one
  // contested later.
  for (const char* name : {"Training", "Travel"})
    write_attributed_end(graph.driver(), "bo", name, "", "BOUGH_MASTERY", "ann");
  provider.when(RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE"));
  talk_to_a_verdict();
  EXPECT_EQ(say("/contest"), "No attributed ends awaiting review.") << "they are Bo's to contest";

  id = service.open_as_member("bo");
  // Item 2 is Travel and 9 does not exist. Once Travel is contested, Training is the one item
  // left, so the later "/contest 2" finds nothing.
  EXPECT_EQ(say("/contest 2, 9"), "Contested: Travel");
  EXPECT_EQ(graph.count("(:Project {attestation_status: 'disputed', name: 'Travel'})"), 1);
  EXPECT_EQ(graph.count("(:MetabolicPulse {invalidated: true})"), 1);
  EXPECT_EQ(graph.count("(:Notification {recipient: 'ann', sender: 'bo'})"), 1);
  EXPECT_EQ(say("/contest 2"), "No matching ends found.") << "the rest is numbered anew";

  // The column is not restored, so this has to remain the last step of the test.
  graph.break_column("Project", "attestation_status");
  EXPECT_EQ(say("contest all"), "[REVIEW ERROR]: could not update Training");
}

TEST_F(OrgDialogue, TheReportsTellOfATension) {
  graph.edge("rota", "HINDERS", "visits", {{"weight", 0.5}});
  EXPECT_THAT(say("/myends"), AllOf(HasSubstr("Run the rota"), Not(HasSubstr("Home visits"))));
  EXPECT_THAT(say("/tensions"), HasSubstr("Home visits"));
  EXPECT_THAT(say("/suggest"), StartsWith("Suggested maxim:\n\n“What matters most to you here?”"));
  // The score agrees with the edge's 0.5 times the leaf's 0.8, which is 0.4.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("(ann) suppresses ‘Home visits’ (bo) via Care (score=0.4000)"));
  // Changes the provider's fallback, since no fragment is scripted for the prompt of /suggest.
  provider.otherwise(Reply::refusal());
  EXPECT_EQ(say("/suggest"), "[SUGGEST ERROR]: no response from the model");
}

TEST_F(OrgDialogue, AMembersOwnMaximIsTestedWithoutShiftingTheSharedWeights) {
  constexpr auto JUSTICE = "MATCH (e:BasalEnd {id: 'ROOT_JUSTICE'}) RETURN e.weight AS weight";
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"));
  EXPECT_EQ(turn(fmt::format("/test {}", MAXIM))["verdict_label"], "Contrary to Right");

  // Read after the first test and compared after the second: an approved maxim that strains
  // ROOT_JUSTICE must leave the stored weight exactly as it was, hence no tolerance.
  const double weight = graph.conn().execute(JUSTICE).single()->number("weight");
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "STRAIN"));
  Json reply = turn(fmt::format("/test {}", MAXIM));
  EXPECT_EQ(reply["verdict"], "APPROVED");
  EXPECT_EQ(reply["impact_list"].size(), 1);
  EXPECT_EQ(graph.conn().execute(JUSTICE).single()->number("weight"), weight);
}

}  // namespace
}  // namespace orrivane::test
