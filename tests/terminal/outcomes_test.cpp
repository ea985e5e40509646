/*
 * Drives whole conversations through an in-process terminal with a scripted model, then checks the
 * printed text, the prompts sent to the model, and the rows and weights left in the graph. A test
 * registers replies keyed by a phrase of the prompt, or breaks a graph column, and passes the
 * person's typed lines to converse, which returns what was shown. Those lines answer the
 * terminal's questions in order, so one extra or lost question shifts the later answers onto the
 * wrong ones. Graph state carries over between converse calls within a test, while GoogleTest
 * builds a new fixture for each test.
 */
#include <gmock/gmock.h>

#include "engine/socratic/self_defense.h"
#include "support/text.h"
#include "tests/terminal/in_process.h"
#include "tests/terminal/script.h"

namespace orrivane {
namespace {

using namespace test::script;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Scripts on the individual track that lead up to a proposal open with these two lines. The next
// entry then answers the proposal, such as "yes" for the maxim or "s", "t" or "p" for its premise.
constexpr auto SITUATION = "Should I break my promise to my sister?";
constexpr auto DETAIL = "It has become very costly to keep.";

// The counts of Project and ManifoldPoint expected below are absolute, so a leaf or record seeded
// here for all tests would upset them. Tests that need the team's leaves call fill_team
// themselves.
class TerminalOutcomes : public test::InProcessTerminal {
 protected:
  // Runs before the test body, so a reply that a test registers for the same phrase comes after
  // the default and has to win over it.
  TerminalOutcomes() { script_dialogue(provider); }

  // The speaker on the shared track is ann, so bo's leaf is another person's end. A rule rated
  // against BOUGH_VITALITY hits bo and leaves ann's BOUGH_MASTERY alone, which is what makes it
  // uneven.
  void fill_team() {
    graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
    graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  }

  /// Confirms a rule that does this much to Bo's only end, then says `next`.
  std::string test_rule(std::string_view severity, std::vector<std::string> next) {
    provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
    provider.when(RATING, rated({"BOUGH_VITALITY"}, severity));
    // The opening goes in front of the caller's lines: two lines of talk, then the yes that
    // confirms the rule and sets off the rating. What the caller passes is therefore said after
    // the verdict, and an empty list ends the conversation there.
    next.insert(next.begin(), {"Should I make the team work nights?", "Only when the orders are late.", "yes"});
    return converse(next, Track::ORGANIZATION);
  }

  double weight_of(std::string_view end) const { return graph.property("BasalEnd", end, "weight").get<double>(); }
};

TEST_F(TerminalOutcomes, ASoftFailIsCounselledRecordedAndIntegrated) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  EXPECT_THAT(converse({SITUATION, DETAIL, "yes", "Should I tell her about it?"}),
              AllOf(HasSubstr("contradiction in the will.\n\nThe universalization"),
                    testing::ContainsRegex("Maxim integrated.*Routing to Phase 1")));
  // One soft fail leaves two points with this verdict, but just one record has both the trigger
  // and a counsel text. The trigger is matched up to "0.4500 > ", which fixes the measured value
  // and leaves the limit open.
  EXPECT_EQ(graph.count("(:ManifoldPoint {verdict: 'SOFT_FAIL'})"), 2);
  EXPECT_EQ(graph.count("(m:ManifoldPoint) WHERE m.verdict_trigger STARTS WITH 'IE_SOFT_LIMIT (0.4500 > ' "
                        "AND m.counsel_text <> ''"),
            1);
}

// A verdict has to be stored before it is shown or acted on. With the write failing, the person
// sees no approval and the weight stays at 1.0.
TEST_F(TerminalOutcomes, AVerdictThatCouldNotBeKeptIsNotGiven) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "STRAIN"));
  graph.break_column("ManifoldPoint", "impact_detail");
  EXPECT_THAT(converse({SITUATION, DETAIL, "yes"}),
              AllOf(HasSubstr("The verdict could not be recorded in the graph, so none is given."),
                    Not(HasSubstr("STATUS: APPROVED"))));
  EXPECT_EQ(weight_of("ROOT_JUSTICE"), 1.0) << "nor is it applied";
}

// The first answer after a /test command with a verdict normally decides whether the weights
// shift. Here it is a y, so the unchanged weight shows that no such offer was there to accept.
TEST_F(TerminalOutcomes, ADirectTestWhoseVerdictCouldNotBeKeptGivesNone) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  graph.break_column("ManifoldPoint", "impact_detail");
  EXPECT_THAT(converse({fmt::format("/test {}", MAXIM), "y", "n", "n"}),
              AllOf(HasSubstr("The verdict could not be recorded in the graph, so none is given."),
                    Not(HasSubstr("[DECISION]")), Not(HasSubstr("record this"))));
  EXPECT_EQ(weight_of("ROOT_JUSTICE"), 1.0) << "nor can it be applied";
}

TEST_F(TerminalOutcomes, AVetoWhoseCounselCouldNotReadThePastVerdictsSaysSoBesideTheVerdict) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  // Past the reads before it, the rating breaks a column that the counsel's digest of past vetoes reads.
  provider.answer_with([&](const test::ProviderRequest& request) -> test::Reply {
    if (!text::contains(request.prompt, RATING)) return test::Reply("Tell me more about that, please.");
    // The column has to break at this moment: broken before converse, it could fail an earlier
    // read, and broken afterwards it would come too late for the counsel.
    graph.break_column("ManifoldPoint", "maxim");
    return test::Reply(ruinous());
  });
  const std::string said = converse({SITUATION, DETAIL, "yes"});
  EXPECT_THAT(said, AllOf(HasSubstr("STATUS: HARD_VETO"), HasSubstr("committed.")));
  // The text is cut at the decision, so the notice has to come after it. If the decision is
  // missing, find gives npos and substr throws, which fails the test.
  EXPECT_THAT(said.substr(said.find("DECISION: HARD_VETO")),
              HasSubstr("Socratic Partner > The verdict is recorded, but no counsel follows it: the past verdicts that "
                        "it draws on could not be read from the graph just now."));
}

TEST_F(TerminalOutcomes, ASwitchOfTrackStartsTheConversationOverInWhatTheModelReads) {
  fill_team();
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", RULE}});
  converse({"Should I make the team work nights?", "Only when the orders are late.", "switch to individual", "y",
            "May I borrow my neighbour's ladder without asking?"},
           Track::ORGANIZATION);
  // The excluded words come from the two lines said before the switch, so either one in the last
  // prompt would show that the old history was still being sent.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("ladder"), Not(HasSubstr("orders are late")), Not(HasSubstr("work nights"))));
}

TEST_F(TerminalOutcomes, AnUnevenRuleIsStampedOnItsOwnRecordAndReturnsToTheSearch) {
  fill_team();
  // The percentage is what is left after the loss δ: STRAIN gives δ = 0.2 and so 80.0%, DEGRADE
  // gives δ = 0.6 and so 40.0%. The verdict is a std::string so that a literal can be joined to it
  // with +.
  const std::tuple<const char*, std::string, const char*> CASES[] = {
      {"STRAIN", "ASYMMETRIC", "80.0%"},
      {"DEGRADE", "DISPROPORTIONATE", "40.0%"},
  };
  // Both passes share one graph, so their records pile up for the query below. Each pass registers
  // its replies again through test_rule, and the newer rating has to replace the older one for the
  // second severity to take effect.
  for (const auto& [severity, verdict, retained] : CASES) {
    EXPECT_THAT(test_rule(severity, {"Let us think again."}),
                AllOf(HasSubstr("  RIGHTS CHECK: " + verdict), HasSubstr(fmt::format("... {}", retained)),
                      HasSubstr("[ORG COMMIT]"), testing::ContainsRegex("PERSPECTIVAL ANALYSIS.*Routing to Phase 2"),
                      Not(HasSubstr("Maxim integrated"))));
  }
  // The contributor is matched both as the start of the TRACE edge and as a property of the
  // record. Sorting by cause puts ASYMMETRIC before DISPROPORTIONATE, so the comparison does not
  // hang on storage order, and an extra traced record would fail it.
  const KuzuResult records = graph.conn().execute(R"(
      MATCH (:Contributor {id: 'ann'})-[:TRACE]->(m:ManifoldPoint {contributor: 'ann'})
      RETURN m.verdict_trigger AS cause, m.perspectival_ie AS stamp ORDER BY cause)");
  EXPECT_EQ(Json(records.data()), Json::parse(R"json([{"cause": "ASYMMETRIC (δ=0.2000)", "stamp": 0.2},
                                                      {"cause": "DISPROPORTIONATE (δ=0.6000)", "stamp": 0.6}])json"));
}

TEST_F(TerminalOutcomes, ARuleOrMaximThatCouldNotBeRatedIsRatedAgainAsItStood) {
  fill_team();
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  // Replies listed for one phrase are handed out in turn: the first rating fails and the second
  // succeeds. The first yes confirms the rule and meets the failure; the second has to reach the
  // rating again rather than pass for small talk.
  provider.when(RATING, test::Reply::failure(), rated({"BOUGH_VITALITY"}, "STRAIN"));
  const std::string said = converse(
      {"Should I make the team work nights?", "Only when the orders are late.", "yes", "yes"}, Track::ORGANIZATION);
  const std::size_t not_rated = said.find("No ratings came back from the model");
  ASSERT_NE(not_rated, std::string::npos);
  // Only the text from the notice on is checked, so that what the first yes printed cannot satisfy
  // the expectations.
  const std::string after = said.substr(not_rated);
  EXPECT_THAT(after, AllOf(HasSubstr("[DEBUG-S9]: affirmed=True"), HasSubstr("[RIGHTS CHECK]: ASYMMETRIC"),
                           Not(HasSubstr("[CLASSIFICATION]: CASUAL"))))
      << "the next turn tried the rating again";
  std::vector<std::string> ratings = provider.prompts();
  // Keeps the rating requests alone. Two must remain, the failed one and its repeat, and the size
  // is asserted because the check after it indexes the second.
  std::erase_if(ratings, [](const std::string& prompt) { return !text::contains(prompt, RATING); });
  ASSERT_EQ(ratings.size(), 2u);
  EXPECT_THAT(ratings[1], HasSubstr(RULE)) << "on the same rule";

  // The individual track now runs on the same graph and provider, with new replies under the same
  // phrases taking over from those above.
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, test::Reply::failure(), rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  const std::string person = converse({SITUATION, DETAIL, "yes", "Please try once more."});
  ASSERT_THAT(person, HasSubstr("No ratings came back from the model"));
  EXPECT_THAT(person.substr(person.find("No ratings came back from the model")), HasSubstr("STATUS: APPROVED"))
      << "a person's maxim alike";
}

// Different lines after a failed rating have different effects. A question is answered and leaves
// the rule in place; a new wording replaces the rule but still needs its own yes, and that yes
// starts the rating.
TEST_F(TerminalOutcomes, ARuleStatedAnewAfterAFailedRatingIsConfirmedAndThenRatedAndAQuestionIsNot) {
  fill_team();
  constexpr auto RESTATED = "Staff may go home at ten.";  // a few words, one of them "go"
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, test::Reply::failure(500, "overloaded"), rated({"BOUGH_VITALITY"}, "STRAIN"));
  const std::string said = converse({"Should I make the team work nights?", "Only when the orders are late.", "yes",
                                     "Why did it fail?", RESTATED, "yes"},
                                    Track::ORGANIZATION);
  EXPECT_THAT(
      said, AllOf(HasSubstr("this is not an approval, and the wording is not at fault.\n\nThe rule stays on the table: "
                            "say “test it again” to run the test again as it stands, state it anew in its place, "
                            "or say cancel to let it go."),
                  Not(HasSubstr("Please rephrase"))));
  // The cut starts at the first notice, behind any words that led up to it. A match on “The rule
  // on the table is …” followed by the same notice therefore has to be a second appearance, which
  // is the answer to the question.
  const std::string after = said.substr(said.find("No ratings came back from the model"));
  EXPECT_THAT(
      after,
      AllOf(HasSubstr(fmt::format("The rule on the table is “{}”. No ratings came back from the model", RULE)),
            Not(HasSubstr("[MAXIM CONFIRMED]: 'Why did it fail?'")),
            HasSubstr(fmt::format("The proposed rule is now: “{}”, in place of “{}”.", RESTATED, RULE)),
            HasSubstr(fmt::format("Projecting '{}'", RESTATED)), Not(HasSubstr(std::string("Projecting '") + RULE)),
            HasSubstr(fmt::format("[ORG COMMIT]: '{}' integrated", RESTATED))));
  EXPECT_LT(after.find("The proposed rule is now"), after.find("Running rights analysis")) << "confirmed before rated";
  std::vector<std::string> ratings = provider.prompts();
  std::erase_if(ratings, [](const std::string& prompt) { return !text::contains(prompt, RATING); });
  ASSERT_EQ(ratings.size(), 2u) << "the question was not rated";
  EXPECT_THAT(ratings[1], AllOf(HasSubstr(RESTATED), Not(HasSubstr(RULE))));
  EXPECT_EQ(graph.count("(m:ManifoldPoint) WHERE m.maxim = 'Why did it fail?'"), 0);
  // Doubled braces come out of fmt as single ones, giving (:Project {name: 'Staff may go home at
  // ten.', contributor: 'ann'}). The wording lands between single quotes, so a RESTATED with an
  // apostrophe would break the query.
  EXPECT_EQ(graph.count(fmt::format("(:Project {{name: '{}', contributor: 'ann'}})-[:FURTHERS]->()", RESTATED)), 1)
      << "the member's new rule is theirs, under its own words";
}

// The same sentence replaces the rule in the test above, where a failed rating left a confirmed
// rule waiting. Here the rule is only proposed, so the sentence goes back to the analyst as
// ordinary dialogue.
TEST_F(TerminalOutcomes, OnlyAPlainYesConfirmsTheProposedRule) {
  fill_team();
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "NEUTRAL"));
  const std::string said =
      converse({"Should I make the team work nights?", "Only when the orders are late.", "Staff may go home at ten."},
               Track::ORGANIZATION);
  // A line of its own is the dialogue's adjustment: the analyst reads it, and nothing is the rule until a yes.
  EXPECT_THAT(said, AllOf(Not(HasSubstr("The proposed rule is now")), Not(HasSubstr("Running rights"))));
  EXPECT_THAT(provider.prompts(), Contains(AllOf(HasSubstr(ANALYST), HasSubstr("Staff may go home at ten."))));
  EXPECT_THAT(provider.prompts(), Not(Contains(HasSubstr(RATING)))) << "the old rule was not taken as confirmed";
  // A yes followed by a few words of agreement still counts as plain.
  EXPECT_THAT(converse({"Should I make the team work nights?", "Only when the orders are late.", "Yes, that's right."},
                       Track::ORGANIZATION),
              HasSubstr("Running rights analysis"));
}

// After DESTROY the terminal looks for an alternative, and the first line after the verdict
// refuses to give one. There is then nothing to evaluate as M’, and the conversation goes back to
// Phase 2.
TEST_F(TerminalOutcomes, GivingUpOnAlternativesCommitsNothing) {
  fill_team();
  EXPECT_THAT(test_rule("DESTROY", {"There is no other way.", "Let us think again."}),
              AllOf(testing::ContainsRegex("No alternative found.*RIGHTS_CONFLICT.*Routing to Phase 2"),
                    Not(HasSubstr("Evaluating M’"))));
  // These two are the leaves from fill_team; the rejected rule adds no third.
  EXPECT_EQ(graph.count("(:Project)"), 2);
}

TEST_F(TerminalOutcomes, ARequestedProjectIsWeldedAsChosen) {
  provider.when("wants to write to the graph", Json{{"entities", {"Garden"}}, {"english_category", "Home"}});
  // After the request come a yes, a blank that keeps the suggested name, the choice of an end, and
  // the weight.
  EXPECT_THAT(converse({"Add a node for my garden.", "y", "", "m", "9", "0.7"}),
              HasSubstr("I've created 'Garden' as a Tier 3 project in your knowledge graph. It's now connected to 1 "));
  const KuzuResult welds = graph.conn().execute(
      "MATCH (p:Project)-[f:FURTHERS]->(:BasalEnd) RETURN p.desc_text AS what, f.weight AS weight");
  // The single row shows that there is one weld and that it has the typed weight. The description
  // joins the model's category and entity.
  EXPECT_EQ(Json(welds.data()), Json::parse(R"([{"what": "Home: Garden", "weight": 0.7}])"));
  EXPECT_THAT(converse({"/myends"}), HasSubstr("Garden"));
  EXPECT_EQ(graph.count("(p:Project) WHERE p.contributor IS NULL"), 1) << "a person's own Leaf names no member";
}

TEST_F(TerminalOutcomes, AMembersRequestedProjectIsTheirsAndAnotherMembersIsLeftAlone) {
  graph.leaf("PROJ_SHED", "Shed", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  // One reply for each of the three requests in the script, in order. The third names Garden
  // again, so that request meets a leaf that ann already owns.
  provider.when("wants to write to the graph", Json{{"entities", {"Garden"}}, {"english_category", "Home"}},
                Json{{"entities", {"Shed"}}, {"english_category", "Home"}},
                Json{{"entities", {"Garden"}}, {"english_category", "Home"}});
  // Shed is bo's, so a blank that keeps the suggested name is refused, and "My shed" is typed in
  // its place. The blank after each "10" stands where the first request gave 0.7, so no weight is
  // typed there.
  const std::string said = converse({"Add a node for my garden.",
                                     "y",
                                     "",
                                     "m",
                                     "9",
                                     "0.7",
                                     "/myends",
                                     "Add a node for my shed.",
                                     "y",
                                     "",
                                     "",
                                     "My shed",
                                     "m",
                                     "10",
                                     "",
                                     "Add a node for my garden.",
                                     "y",
                                     "",
                                     "m",
                                     "10",
                                     ""},
                                    Track::ORGANIZATION);
  EXPECT_THAT(said, HasSubstr("[SUCCESS]: Project 'Garden' created with ID: PROJ_GARDEN"));
  // The graph holds two projects at this point, bo's Shed and ann's Garden, and only ann's may be
  // counted. The newline keeps a count such as 10 from matching.
  EXPECT_THAT(said, HasSubstr("Project nodes in graph: 1\n")) << "the new Leaf counts as the member's";
  EXPECT_EQ(graph.count("(p:Project {id: 'PROJ_GARDEN', contributor: 'ann'}) WHERE p.attributed_by IS NULL"), 1);
  EXPECT_THAT(said, AllOf(HasSubstr("A Leaf named 'Shed' is already bo's: you can change only your own."),
                          Not(HasSubstr("Project 'Shed' created")),
                          HasSubstr("[SUCCESS]: Project 'My shed' created with ID: PROJ_MY_SHED"),
                          HasSubstr("I've created 'My shed' as a Tier 3 project")));
  EXPECT_EQ(graph.count("(:Project {id: 'PROJ_SHED'})-[:FURTHERS]->(:BasalEnd)"), 1) << "bo's Leaf is as it was";
  // What is counted is matched edges: the choices "9" and "10" each add one weld to the same
  // project.
  EXPECT_EQ(graph.count("(:Project {id: 'PROJ_GARDEN', contributor: 'ann'})-[:FURTHERS]->(:BasalEnd)"), 2)
      << "the member's own Leaf gains the weld";
  EXPECT_EQ(graph.count("(:Project {id: 'PROJ_MY_SHED', contributor: 'ann'})-[:FURTHERS]->(:BasalEnd)"), 1);
}

TEST_F(TerminalOutcomes, AnAcceptedNormIsWelded) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "PROPOSE"}, {"epistemic_norm", "Trust what is replicated"}});
  // The first y has the norm tested and the second accepts the weld; the name typed next becomes
  // the project's name, while the norm itself becomes its description.
  EXPECT_THAT(converse({"I wonder about replication.", "y", "y", "Replication", "a", "n"}),
              HasSubstr("[PROMOTION COMPLETE]"));
  EXPECT_EQ(graph.count("(:Project {name: 'Replication', desc_text: 'Trust what is replicated'})-[:FURTHERS]->()"), 3);
}

TEST_F(TerminalOutcomes, ANormWhoseTestGotNoReplyIsNeitherJudgedNorKeptAndCanBeTestedAgain) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "PROPOSE"}, {"epistemic_norm", "Trust what is replicated"}});
  provider.when("EPISTEMIC NORM TO TEST", test::Reply::failure());
  // The y starts the test, which fails, so neither a verdict nor an offer to weld may follow. The
  // question after it then counts as the second step of the exploration.
  const std::string said = converse({"I wonder about replication.", "y", "And what of single studies?", "n"});
  EXPECT_THAT(said, AllOf(HasSubstr("test could not complete"), Not(HasSubstr("[EPISTEMIC VERDICT]")),
                          Not(HasSubstr("Weld this norm")), HasSubstr("[EXPLORATION CONTINUED]: Depth 2/8")));
  // Dialogue is sent back to the model on later turns, so a notice stored as dialogue would turn
  // up in a prompt and read as something that was said.
  EXPECT_THAT(provider.prompts(), testing::Each(Not(HasSubstr("could not complete"))))
      << "the notice is no line of the dialogue";
  EXPECT_EQ(graph.count("(:Project)"), 0);
}

TEST_F(TerminalOutcomes, AResumedTestThatGotNoReplyIsNoLineOfTheDialogue) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"},
                              {"candidate_maxim", MAXIM},
                              {"epistemic_premise", "Broken promises end most friendships"}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "analogy"}});
  provider.when("Extract the core moral principle",
                Json{{"formal_maxim", "One ought to trust repeated observation"}, {"latent_end", "knowledge"}});
  // The failure is placed in the simulation that follows the exploration: "t" sends the premise to
  // be explored, the request to distill yields a maxim, and that maxim is tested on the return to
  // moral evaluation.
  provider.when("simulating the universalization", test::Reply::failure());
  const std::string said =
      converse({SITUATION, DETAIL, "t", "Thank you, that helps.", "Please distill what we've found.",
                "So should I keep it?", "I think I should keep it."});
  EXPECT_THAT(said, testing::ContainsRegex("RETURNING TO MORAL EVALUATION(.|\n)*No narrative came back from the "
                                           "model for this maxim, because the call failed or was refused"));
  EXPECT_THAT(provider.prompts(), testing::Each(Not(HasSubstr("No narrative came back"))))
      << "the notice is no line of the dialogue";
}

TEST_F(TerminalOutcomes, ADirectTestLeavesASharedGraphAsItWas) {
  fill_team();
  // Taken before the first test and compared at the end with exact equality, since a weight that
  // nothing writes must come back unchanged.
  const double justice = weight_of("ROOT_JUSTICE");
  const double vitality = weight_of("BOUGH_VITALITY");
  for (const auto& [severity, shown] : {std::pair{"STRAIN", "ASYMMETRIC — KS distance δ = 0.2000"},
                                        std::pair{"DESTROY", "[DECISION]: STRUCTURAL_EXCLUSION"}}) {
    provider.when(RATING, rated({"BOUGH_VITALITY"}, severity));
    EXPECT_THAT(converse({"/test", "rights", RULE}, Track::ORGANIZATION), HasSubstr(shown));
  }
  // A mode that is neither is asked again, rather than taken for the virtue test.
  for (const char* unlisted : {"r", "Rights test", "virtue or rights"}) {
    EXPECT_THAT(converse({"/test", unlisted, "rights", RULE}, Track::ORGANIZATION),
                AllOf(HasSubstr("  Say virtue or rights.\n"), HasSubstr("[DIRECT TEST — RIGHTS]")))
        << unlisted;
  }
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0);

  provider.when(RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  // Two closing answers are enough here, where the individual track takes three, because the offer
  // to record is not made on a shared graph.
  EXPECT_THAT(converse({fmt::format("/test virtue {}", MAXIM), "n", "n"}, Track::ORGANIZATION),
              AllOf(HasSubstr("[DECISION]: SOFT_FAIL"), Not(HasSubstr("record this"))));
  EXPECT_EQ(weight_of("ROOT_JUSTICE"), justice);
  EXPECT_EQ(weight_of("BOUGH_VITALITY"), vitality);
  EXPECT_EQ(graph.count("(:Project)"), 2);
}

TEST_F(TerminalOutcomes, ADirectTestShiftsWeightsOnlyOnRequestAndAReviewLeavesItsRecord) {
  const std::string command = fmt::format("/test {}", MAXIM);
  const double justice = weight_of("ROOT_JUSTICE");
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  // The first answer declines the shift and the second contests the verdict, but the blank gives
  // no account of anything missed, so the verdict stands.
  EXPECT_THAT(converse({command, "n", "y", "", "n"}),
              AllOf(HasSubstr("original verdict stands"), HasSubstr("creates tension but")));
  EXPECT_EQ(weight_of("ROOT_JUSTICE"), justice);

  // Keyed by the person's own account, so the first rating still gives DEGRADE and the prompt that
  // carries the account gives NEUTRAL.
  provider.when("It is only a game.", rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // What Nerova missed is shown back, and re-rates the verdict only on a yes; a whole request re-rates nothing.
  EXPECT_THAT(converse({command, "y", "y", "Give me a sec.", "It is only a game.", "y", "n"}),
              AllOf(HasSubstr("[*] Graph updated."),
                    HasSubstr("Re-rate the verdict with “It is only a game.” as what Nerova missed? (y/n)"),
                    HasSubstr("That is no account of what Nerova missed, so nothing was re-rated."),
                    HasSubstr("[REVISED DECISION]: APPROVED"), HasSubstr("This principle passes universalization.")));
  // The accepted shift takes 0.06 off, from 1.0 to 0.94, and the later APPROVED does not give it
  // back. The tolerance allows for rounding in the subtraction.
  EXPECT_NEAR(weight_of("ROOT_JUSTICE"), justice - 0.06, 1e-9);
  // Each of the two commands left one soft fail, and the revised decision neither rewrites nor
  // removes it.
  EXPECT_EQ(graph.count("(:ManifoldPoint {verdict: 'SOFT_FAIL'})"), 2);
}

TEST_F(TerminalOutcomes, EachAnswerToADoubtfulPremiseLeadsOnToTheVerdict) {
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  provider.when("Vague reference", "\"Broken promises end most friendships\"");
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"epistemic_premise", "That thing"}});
  provider.answer_searches(test::Reply::failure());
  // Wraps an answer to the second menu in a full conversation: the leading p passes the E or P
  // menu that a vague premise brings up, and the closing yes accepts the maxim. The shared checks
  // then hold every choice to the same end, a clarified claim on screen and a stored verdict.
  const auto answer = [&](std::vector<std::string> lines) {
    lines.insert(lines.begin(), {SITUATION, DETAIL, "p"});
    lines.emplace_back("yes");
    const std::string shown = converse(lines);
    EXPECT_THAT(shown, AllOf(HasSubstr("│   \"Broken promises end most friendships\""), HasSubstr("... persisted.")));
    return shown;
  };

  EXPECT_THAT(answer({"r", "Some friendships end so"}), HasSubstr("Premise revised."));
  // A line that states no claim is asked again, and a cancel keeps the claim as it was, revising nothing.
  const std::string kept = answer({"r", "Let me think.", "What do you mean?", "Cancel."});
  EXPECT_THAT(kept, AllOf(HasSubstr("[CANCELLED]: The claim stays as it was."),
                          HasSubstr("Proceeding with premise as stated."), Not(HasSubstr("Premise revised."))));
  // Splitting on a message that occurs twice gives three pieces, so 3 stands for two refusals, one
  // for each line that states no claim.
  EXPECT_EQ(text::split(kept, "That states no claim, so none was taken.").size(), 3u) << "asked again, twice";
  EXPECT_THAT(answer({"p"}), HasSubstr("Proceeding with premise as stated."));
  // A word that is none of a menu's letters is asked again, at either menu.
  EXPECT_THAT(converse({SITUATION, DETAIL, "proceed", "p", "search", "p"}),
              AllOf(HasSubstr("  Say E or P.\n"), HasSubstr("  Say R, S, T or P.\n"),
                    HasSubstr("│   \"Broken promises end most friendships\""),
                    HasSubstr("Proceeding with premise as stated.")));
  // The order of these steps matters, as each search uses the latest setting: a failure, then an
  // empty result, then an answer without a result list. Only the last one updates the context.
  EXPECT_THAT(answer({"s"}), AllOf(HasSubstr("[SEARCH ERROR]"), Not(HasSubstr("context updated"))));
  provider.answer_searches(Json{{"answer", ""}, {"results", Json::array()}});
  EXPECT_THAT(answer({"s"}), AllOf(HasSubstr("[SEARCH]: No results found."), Not(HasSubstr("context updated"))));
  provider.answer_searches(Json{{"answer", "Most survive it."}, {"results", Json::array()}});
  EXPECT_THAT(answer({"s"}), AllOf(HasSubstr("Most survive it."), HasSubstr("Factual context updated.")));
}

TEST_F(TerminalOutcomes, ASearchedPremiseReachesTheNextAnalysis) {
  provider.when(ANALYST, Json{{"move", "PROPOSE"},
                              {"candidate_maxim", MAXIM},
                              {"epistemic_premise", "Broken promises end most friendships"}});
  provider.answer_searches(Json{{"answer", "Most survive it."}, {"results", Json::array()}});
  // The premise is stated in full, so "s" is the first answer, with no p before it as for a vague
  // one. The last line adds a turn, whose analyst prompt has to carry what the search found.
  converse({SITUATION, DETAIL, "s", "That surprises me a little."});
  EXPECT_THAT(provider.prompts(), testing::Contains(AllOf(HasSubstr(ANALYST), HasSubstr("Most survive it."))));
}

TEST_F(TerminalOutcomes, ADirectTestJudgesTheWordingThatThePersonChose) {
  constexpr auto ROUGH = "promises matter a lot";
  constexpr auto REFINED = "I honour what I said";
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  // The reply has a second line of chatter. The expected [MAXIM] line ends right after REFINED, so
  // only the first line may be used.
  provider.when("Rough maxim: ", fmt::format("{}\nThat is my attempt.", REFINED));
  // A revision of one's own is shown back and tested once it is accepted.
  const std::tuple<const char*, std::vector<std::string>, const char*> CASES[] = {
      {"y", {""}, MAXIM},
      {"y", {"NO"}, REFINED},
      {"n", {"n"}, ROUGH},
      {"n", {"Respect All persons", "y"}, "Respect All persons"},
      {"n", {"Respect All persons", "n"}, ROUGH}};
  for (const auto& [refinement, reconstruction, tested] : CASES) {
    // The blank after /test answers the question of mode and leads to the virtue test; the y after
    // ROUGH asks for the refinement.
    std::vector<std::string> lines{"/test", "", ROUGH, "y", refinement};
    lines.insert(lines.end(), reconstruction.begin(), reconstruction.end());
    lines.insert(lines.end(), {"n", "n", "n"});
    EXPECT_THAT(converse(lines),
                AllOf(HasSubstr(fmt::format("[MAXIM]: {}\n", tested)), HasSubstr("[DECISION]: APPROVED")));
  }
}

TEST_F(TerminalOutcomes, ADirectTestWhoseRestatementDidNotComeSaysItTestsTheMaximAsGiven) {
  constexpr auto ROUGH = "promises matter a lot to me";
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  provider.when("FUNCTIONAL RESTATEMENT", test::Reply::failure());
  // The three n's are the same closing answers as in the test above. None is meant for the
  // reconstruction, since that question must not come up without a restatement.
  EXPECT_THAT(converse({fmt::format("/test virtue {}", ROUGH), "n", "n", "n"}),
              AllOf(HasSubstr(TESTED_AS_GIVEN), Not(HasSubstr("Accept the reconstruction?")),
                    HasSubstr(fmt::format("[MAXIM]: {}\n", ROUGH)), HasSubstr("[DECISION]: APPROVED")));
}

TEST_F(TerminalOutcomes, AnExplorationTurnsToADecisionOnlyOnALineThatAsksForOne) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "QUESTION"}});
  struct Case {
    const char* said;
    bool decides;
  };
  // The pairs separate a request for a decision from lines that merely contain its words: "should"
  // inside a statement does not count, nor does "Which" followed by "shoulder", which only begins
  // with "should".
  for (const auto& [said, decides] :
       {Case{"Should I trust this study, then?", true}, Case{"Which should come first, the theory or the data?", true},
        Case{"Evidence should inform what we believe.", false},
        Case{"A good study should include its failures.", false},
        Case{"Which shoulder of the curve matters?", false}}) {
    const std::string printed = converse({"I wonder about replication.", said});
    EXPECT_EQ(text::contains(printed, "[EXPLORATION ESCALATION]"), decides) << said;
    if (!decides) {
      EXPECT_THAT(printed, HasSubstr("[EXPLORATION CONTINUED]: Depth 2/")) << said;
    }
  }
}

TEST_F(TerminalOutcomes, AnExplorationEndsAtItsLimitOrInADecision) {
  provider.when("You are an intent classifier", Json{{"type", "EPISTEMIC_EXPLORATORY"}, {"confidence", 0.9}});
  provider.when("[EPISTEMIC EXPLORER]", Json{{"move", "QUESTION"}});
  EXPECT_THAT(converse({"I wonder about replication.", "Should I trust this study, then?"}),
              testing::ContainsRegex("EXPLORATION ESCALATION.*Routing to Phase 1"));

  provider.otherwise(Json{{"formal_maxim", "One ought to trust repeated observation"}, {"latent_end", "knowledge"}});
  // Makes nine copies of the line. Each counts as one step, so the eighth reaches Depth 8/8 and
  // the ninth runs into the limit. The answers added next take up the promotion that follows.
  std::vector<std::string> lines(9, "I wonder about replication.");
  lines.insert(lines.end(), {"y", "", "a", "n"});
  EXPECT_THAT(converse(lines), testing::ContainsRegex("Depth 8/8.*EXPLORATION DECAY.*PROMOTION COMPLETE"));
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->(:BasalEnd)"), 3);
}

TEST_F(TerminalOutcomes, ARuleWaitsUntilSomeoneElseHasAnEnd) {
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  // The scripted analyst reports graph_ready as true, yet the rule is still held back. The refusal
  // therefore rests on the graph itself, where ann's leaf is the only one, and no rating is
  // recorded.
  EXPECT_THAT(test_rule("DESTROY", {}), HasSubstr("The graph is not yet ready"));
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0);
}

}  // namespace
}  // namespace orrivane
