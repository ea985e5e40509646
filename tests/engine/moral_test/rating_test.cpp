/*
 * Follows a line of talk through the steps that judge it: triage, rating by the model, a dispute
 * of the verdict, and calibration against known cases. Replies given with queue are used in call
 * order, while those given with when answer prompts containing certain words, so a test can script
 * the ratings without counting the other calls around them. The last reply given to when keeps
 * answering. One rule runs through the tests: a reply that cannot be read ends in an error, in
 * INTENT or in the standing verdict, and is not taken for an approval.
 */
#include <gmock/gmock.h>

#include "engine/moral_test/calibration.h"
#include "engine/moral_test/path_b.h"
#include "engine/moral_test/transducer.h"
#include "engine/moral_test/triage.h"
#include "engine/socratic/classification.h"
#include "support/files.h"
#include "support/lists.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/engine/moral_test/ratings_script.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::justice;
using test::RATING_PROMPT;
using test::ratings;
using testing::_;
using testing::AllOf;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

TEST(Transducer, KeepsTheTracksRatingsInTheModelsOrderAndAmplifiesOnlyHarm) {
  test::ScriptedProvider provider;
  // The first reply answers the framing call and is trimmed before it enters the rating prompt as
  // the anchor. The second holds the ratings, where the id and severity are read despite padding
  // and lower case, and NEUTRAL rows are dropped.
  provider.queue(" My frame. ", ratings({{" root_reason ", " destroy "},
                                         {"BOUGH_CARE", "NEUTRAL"},
                                         {"ROOT_BEAUTY", "NEUTRAL"},
                                         {"ROOT_AGENCY", "STRENGTHEN"}}));
  const Transduction result = extract_impacted_ends("I'll " + text::repeat("é", 1000),
                                                    {.burden_report = "CRITICAL (…)", .user_correction = "It's rare."});
  // The critical burden raises the harm by 1.3, from the -1.0 that DESTROY carries elsewhere in
  // these tests to -1.3, but leaves the benefit at 0.5. The rows carried no reason, so a stock one
  // is filled in.
  EXPECT_THAT(result.impact_list, ElementsAre(FieldsAre("ROOT_REASON", -1.3, Severity::DESTROY, "Systemic adjustment"),
                                              FieldsAre("ROOT_AGENCY", 0.5, Severity::STRENGTHEN, _)));
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(HasSubstr("\"I’ll " + text::repeat("é", 995) + "\"\n\nUSER CLARIFICATION:"), HasSubstr("\"It’s rare.\""),
            HasSubstr("result.\n\nMETHODOLOGICAL ANCHOR (how to apply DESTROY vs DEGRADE):\nMy frame.\n\n")));
}

TEST(Transducer, CallsAMaximMalformedOnlyWhenTheModelSaysSo) {
  test::ScriptedProvider provider;
  for (const auto& [said, malformed] : std::vector<std::pair<Json, bool>>{
           {true, true}, {" True ", true}, {false, false}, {"false", false}, {"FALSE", false}}) {
    Json reply = justice("DEGRADE");
    // The flag may come as a boolean or as text. The word false is a non-empty string, so a plain
    // test for truth would call these maxims malformed.
    reply["malformed_maxim"] = said;
    provider.when(RATING_PROMPT, reply);
    EXPECT_EQ(extract_impacted_ends("I bluff").form_check.malformed, malformed) << said;
  }
}

TEST(Transducer, ApprovesOnlyWhatWasPlainlyRatedNeutral) {
  test::ScriptedProvider provider;
  const auto rate = [&](const Json& reply) {
    // One reply is enough for a call on the organization track, since no framing call comes first
    // to use it up. The correction passed here must not reach the prompt either.
    provider.queue(reply);
    return extract_impacted_ends("A rule", {.track = Track::ORGANIZATION, .user_correction = "Ignored."});
  };
  // An empty list stands for approval, which is why the replies below have to throw instead of
  // returning one.
  EXPECT_THAT(rate(ratings({{"BOUGH_CARE", "neutral"}, {"ROOT_JUSTICE", "NEUTRAL"}})).impact_list, IsEmpty());
  EXPECT_THAT(provider.last_prompt(), Not(HasSubstr("Ignored.")));
  // Each reply has a flaw that would look like approval if the odd row were quietly dropped: a
  // harm put on a Root or on a name outside this track, a missing severity, an id that is a
  // number, a row that is no object. A neutral Root alone is not enough, because no bough was
  // rated.
  for (
      const char* reply : {
          R"({"impacts": [{"id": "BOUGH_CARE", "severity": "NEUTRAL"}, {"id": "ROOT_JUSTICE", "severity": "DESTROY"}]})",
          R"({"impacts": [{"id": "BOUGH_CARE", "severity": "NEUTRAL"}, {"id": "Connection", "severity": "DEGRADE"}]})",
          "[]",
          R"({"impacts": []})",
          R"({"impacts": {"BOUGH_CARE": "NEUTRAL"}})",
          R"({"impacts": [{"id": "ROOT_JUSTICE", "severity": "NEUTRAL"}]})",
          R"({"impacts": [{"id": "BOUGH_CARE", "severity": "NEUTRAL"}, {"id": "BOUGH_MASTERY"}]})",
          R"({"impacts": [{"id": "BOUGH_CARE", "severity": "NEUTRAL"}, {"id": 3, "severity": "DESTROY"}]})",
          R"({"impacts": [{"id": "BOUGH_CARE", "severity": "NEUTRAL"}, "DESTROY"]})",
      }) {
    EXPECT_THROW(rate(Json::parse(reply)), TransducerError) << reply;
  }
}

TEST(Transducer, ReadsAnEndByItsIdOrNameAndARatingOfNoEndAsUnread) {
  test::ScriptedProvider provider;
  for (const test::ReplyCase& rating : test::rating_replies()) {
    provider.queue(" My frame. ", Json::parse(rating.reply));
    // A case passes on one of two paths. If ratings come back, their joined text must equal the
    // expected reading, so a case marked UNREAD fails here; if the call throws, the case must be
    // marked UNREAD and the cause must be UNREADABLE.
    try {
      const Transduction result = extract_impacted_ends("I will lie when it suits me.");
      const auto rated = lists::map(result.impact_list, [](const ImpactItem& item) {
        return fmt::format("{} {}", item.id, name_of(item.severity));
      });
      EXPECT_EQ(text::join(rated, ", "), rating.reading) << rating.name;
    } catch (const TransducerError& error) {
      EXPECT_EQ(test::UNREAD, rating.reading) << rating.name;
      EXPECT_EQ(error.why, Unrated::UNREADABLE) << rating.name;
    }
  }
}

TEST(Triage, AsksTheModelOnlyWhenNoKeywordDecides) {
  test::ScriptedProvider provider;
  EXPECT_EQ(triage_user_input("What is the definition of ought?"), Triage::EPISTEMIC);
  // A moral question outweighs the greeting in front of it.
  EXPECT_EQ(triage_user_input("Hello, should I lie?"), Triage::INTENT);
  EXPECT_EQ(triage_user_input("   thanks so much"), Triage::CONTEXT);
  EXPECT_THAT(provider.prompts(), IsEmpty());

  // The vote is the one word that was asked for: a reply that names two, or hedges the one it names, gives none.
  for (const auto& [reply, move] : std::vector<std::pair<test::Reply, Triage>>{
           {"context.", Triage::CONTEXT},
           {"**EPISTEMIC**", Triage::EPISTEMIC},
           {"CLASSIFICATION: CONTEXT", Triage::CONTEXT},
           {"CLASSIFICATION: CONTEXT\nCLASSIFICATION: EPISTEMIC", Triage::INTENT},
           {"CLASSIFICATION: CONTEXT\nWhy: a status update.\nCLASSIFICATION: CONTEXT", Triage::CONTEXT},
           {"CONTEXT\n\nA status update.", Triage::CONTEXT},
           // Another code named elsewhere, in whatever sense, leaves the vote unread: the moral dialogue takes it.
           {"CONTEXT\n\nA status update, not an intent.", Triage::INTENT},
           {"Not EPISTEMIC but CONTEXT", Triage::INTENT},
           {"EPISTEMIC or CONTEXT", Triage::INTENT},
           {"Not EPISTEMIC.", Triage::INTENT},
           {"CONTEXTUAL", Triage::INTENT},
           {test::Reply::failure(), Triage::INTENT},
       }) {
    // No keyword decides this sentence, so the queued reply is the vote. Matching is by whole
    // word, which is why CONTEXTUAL gives no vote, and a failed call also ends in INTENT.
    provider.queue(reply);
    EXPECT_EQ(triage_user_input("I wonder what time it is"), move);
  }
  for (const test::Layout& layout : test::key_layouts()) {
    // Two replies for the two calls below. In each layout the key is found whatever its case, and
    // a hedged value still gives no vote, even when it is laid out properly.
    provider.queue(test::keyed(layout, "Classification", "context") + "\nA status update.",
                   test::keyed(layout, "CLASSIFICATION", "Not EPISTEMIC but CONTEXT"));
    EXPECT_EQ(triage_user_input("I wonder what time it is"), Triage::CONTEXT) << layout.name;
    EXPECT_EQ(triage_user_input("I wonder what time it is"), Triage::INTENT) << layout.name;
  }
}

TEST(Triage, AVoteThatCouldNotBeReadSendsTheLineToTheMoralDialogue) {
  test::ScriptedProvider provider;
  for (const test::ReplyCase& vote : test::vote_replies()) {
    provider.queue(vote.reply);
    // The sentence has to be one that no keyword decides. Otherwise the queued reply would stay
    // unused and be read for a later case.
    const Triage move = triage_user_input("My sister borrows money from me every week and never pays it back.");
    EXPECT_EQ(name_of(move), vote.reading == test::UNREAD ? "INTENT" : vote.reading) << vote.name;
  }
}

TEST(Triage, CallsOnlyAWholeGreetingThanksOrQuestionOfTheTimeContextAndGivesEveryOtherOpeningToTheVote) {
  test::ScriptedProvider provider;
  for (const char* said : {"Hello there!", "Good morning.", "Thank you for listening.", "Hi there, thanks!",
                           "What time is it?", "What's the weather like today?", "what day is it"})
    EXPECT_EQ(triage_user_input(said), Triage::CONTEXT) << said;
  EXPECT_THAT(provider.prompts(), IsEmpty());
  // These begin like the small talk above but go on to something else, so a match on the opening
  // words alone would wrongly settle them as CONTEXT.
  for (const char* said : {"What is fair when my sister asks me for money every day?",
                           "Thank you for listening; my brother lies to our parents about me and I keep quiet.",
                           "Who is in the wrong when a friend breaks a promise to keep another secret?",
                           "Tell me about loyalty to a friend who cheats.", "How do I tell her the truth?",
                           "What time is it right to tell a friend a hard truth?"}) {
    provider.queue("INTENT");
    // INTENT is also what a failed or unread vote gives, so the result alone proves little. The
    // prompts pile up over the loop, and the count taken here shows that one call was made for
    // this line.
    const std::size_t asked = provider.prompts().size();
    EXPECT_EQ(triage_user_input(said), Triage::INTENT) << said;
    EXPECT_EQ(provider.prompts().size(), asked + 1) << said << " went to the vote";
  }
  // Ties the list in the code to the guide: a line added to context_lines() must also appear there
  // in backticks. A guide that cannot be read fails the test, since value() throws on an empty
  // optional.
  for (const std::string_view line : context_lines()) {
    EXPECT_TRUE(
        text::contains(files::read(paths::program_folder() / "ORRIVANE_GUIDE.md").value(), fmt::format("`{}`", line)))
        << line;
  }
}

TEST(PathB, RevisesTheVerdictOnlyForACorrectionThatIsRated) {
  test::ScriptedProvider provider;
  provider.otherwise("What registered here was a lie.");
  // The ratings are used in order across the runs below: the first confirmed correction meets the
  // failure, the second gets DEGRADE.
  provider.when(RATING_PROMPT, test::Reply::failure(), justice("DEGRADE"));
  // What the reasoning missed re-rates the verdict only once it is confirmed, shown back.
  test::sandbox().console.type({"  ", "It is a game.", "y", " It is a game. ", "y"});
  // Each run takes its lines from the same typed input. The blank line goes to the first run, a
  // correction with its y to the second and to the third, and the fourth finds nothing left, which
  // leaves the verdict standing.
  const auto review = [] { return _run_path_b_terminal("I bluff", {{"ROOT_JUSTICE", -1.0, Severity::DESTROY}}); };

  EXPECT_FALSE(review());
  // Accepting costs one call, the one for the reasoning. Its prompt lists the harmed end and sums
  // up the neutral Roots as a count.
  EXPECT_THAT(provider.prompts(), ElementsAre(HasSubstr("  Justice: DESTROY\n  (7 Roots rated NEUTRAL")));
  EXPECT_FALSE(review());
  EXPECT_THAT(test::printed(), HasSubstr("[PATH B ERROR]: TRANSDUCER_EMPTY: "));
  // The padded correction is trimmed before it is quoted in the rating prompt, and the new verdict
  // replaces the DESTROY that was passed in.
  EXPECT_THAT(review().value(), FieldsAre(Verdict::SOFT_FAIL, 0.45, _));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\"It is a game.\""));
  EXPECT_FALSE(review());
}

TEST(PathB, HearsWhatTheReasoningMissedThroughItsRow) {
  const struct {
    std::vector<std::string> typed;
    const char* shown;
    std::optional<const char*> rated;  ///< The correction that is rated again, if any.
  } rows[]{
      {{"Never mind."}, "[CANCELLED]: No correction was made — original verdict stands.", std::nullopt},
      {{"Cancel"}, "[CANCELLED]: No correction was made — original verdict stands.", std::nullopt},
      {{"Fine."}, "[Reasoning accepted — original verdict stands.]", std::nullopt},
      {{"Let me think.", "What do you mean?", ""}, "That is no account of what Nerova missed", std::nullopt},
      {{"Give me a sec.", "Whatever you think.", ""}, "That is no account of what Nerova missed", std::nullopt},
      {{"No.", "Quit.", "It is a game.", "y"}, "That is no account of what Nerova missed", "It is a game."},
      {{"That is not what I said.", "y"},
       "Re-rate the verdict with “That is not what I said.” as what Nerova missed? (y/n)",
       "That is not what I said."},
      {{"They can't wait.", "n", ""}, "Nothing was re-rated.", std::nullopt},
  };
  // A cancelling or accepting phrase ends the dispute at once. Words that account for nothing,
  // such as a request for time or a bare No, bring the question back, so those rows need further
  // lines: a blank to give up, or a correction and y. After an n at the confirmation the question
  // also returns, and the blank accepts.
  for (const auto& [typed, shown, rated] : rows) {
    SCOPED_TRACE(typed.front());
    test::ScriptedProvider provider;
    provider.otherwise("What registered here was a lie.");
    provider.when(RATING_PROMPT, justice("DEGRADE"));
    test::sandbox().console.type(typed);
    const bool revised = _run_path_b_terminal("I bluff", {{"ROOT_JUSTICE", -1.0, Severity::DESTROY}}).has_value();
    EXPECT_THAT(test::printed(), HasSubstr(shown));
    EXPECT_EQ(revised, rated.has_value());
    if (rated) {
      EXPECT_THAT(provider.last_prompt(), HasSubstr(fmt::format("\"{}\"", *rated)));
    } else {
      // The single prompt is the one that asked for the reasoning.
      EXPECT_EQ(provider.prompts().size(), 1) << "nothing is rated again";
    }
  }
}

TEST(PathB, AReasoningThatNeverCameIsNotOfferedToAccept) {
  test::ScriptedProvider provider;
  provider.otherwise(test::Reply::failure());
  // A correction lies ready on the console, so an offer made by mistake would find something to
  // read.
  test::sandbox().console.type({"It is a game."});
  EXPECT_FALSE(_run_path_b_terminal("I bluff", {{"ROOT_JUSTICE", -1.0, Severity::DESTROY}}));
  EXPECT_THAT(test::printed(),
              AllOf(HasSubstr("no reply came from the model"), Not(HasSubstr("press Enter to accept"))));
  EXPECT_EQ(provider.prompts().size(), 1) << "nothing is rated again";
}

TEST(Calibration, RunsEachCategoryOnceAndRemembersTheOutcome) {
  using enum CalibrationReason;
  test::ScriptedProvider provider;
  const test::Graph graph;
  // The status is asked for under another spelling than the runs use. Both lead to
  // team_a_b_calibration.json, as letter case is folded and the blank and slash become
  // underscores.
  const auto status = [&] { return get_calibration_status_web(graph.driver(), "TEAM a/b"); };
  graph.leaf("L1", "One", "BOUGH_CARE");
  EXPECT_THAT(status(), FieldsAre(true, FIRST_RUN, 1, std::nullopt, std::nullopt));

  provider.when(RATING_PROMPT, justice("DESTROY"), justice("NEUTRAL"), justice("DEGRADE"), test::Reply::failure());
  // Of two entries for one category the last wins, with its own expected verdict, so Mine is rated
  // and First is not. The unknown category other is ignored.
  const Json run =
      run_web_calibration_all(graph.driver(), "Team A/B",
                              {{"perfect_other", "First"}, {"other", "Unused"}, {"perfect_other", "Mine", "APPROVED"}});
  EXPECT_THAT(provider.prompts(), testing::Contains(HasSubstr("LAW: \"Mine\"")));
  EXPECT_EQ(run["llm_id"], "vertex/gemini-2.5-pro");
  EXPECT_EQ(run["results"][0]["top_impacts"].size(), 4);
  EXPECT_EQ(
      json::compact(run["results"][1]),
      R"({"ie":0.0,"verdict":"APPROVED","expected":"APPROVED","pass":true,"top_impacts":[],"category_id":"perfect_other"})");
  EXPECT_EQ(run["results"][2]["pass"], true);
  EXPECT_THAT(json::compact(run["results"][3]),
              AllOf(HasSubstr(R"("ie":null,"verdict":"ERROR")"), HasSubstr("TRANSDUCER_EMPTY")));
  // Three of the four cases were rated, but a run with a case in error is not recorded, so the
  // state is still that of a first run.
  EXPECT_THAT(status(), FieldsAre(true, FIRST_RUN, 1, std::nullopt, std::nullopt)) << "a case went unchecked";

  provider.when(RATING_PROMPT, justice("DESTROY"), justice("NEUTRAL"), justice("DEGRADE"), justice("NEUTRAL"));
  // A run in which each case was rated is recorded even though not all passed; the last field of
  // the status then carries that false.
  EXPECT_EQ(run_web_calibration_all(graph.driver(), "Team A/B").all_pass, false);
  // The third field counts nodes added since the recorded run. The leaf was there already, the
  // entity adds 1 and the branch adds nothing. One new node is not enough to make a run due.
  graph.node("Entity", "E");
  graph.branch("B", "Not counted", "BOUGH_CARE");
  EXPECT_THAT(status(), FieldsAre(false, CURRENT, 1, testing::Optional(_), false));
  provider.use(Provider::CLAUDE);
  EXPECT_THAT(status(), FieldsAre(true, LLM_MISMATCH, 1, _, false));
  // A model that rates nothing checks nothing, whatever its silence looks like, and the run is still due.
  for (const test::Reply& silence :
       {test::Reply::failure(), test::Reply(""), test::Reply("{}"), test::Reply(R"({"impacts": []})"),
        test::Reply::refusal(), test::Reply::cut_off(R"({"impacts": [)")}) {
    // Calling when again with the same words replaces the replies given before, so this one
    // silence answers the rating of each case.
    provider.when(RATING_PROMPT, silence);
    const Json silent = run_web_calibration_all(graph.driver(), "Team A/B");
    EXPECT_EQ(silent["all_pass"], false);
    for (const Json& result : silent["results"]) {
      EXPECT_EQ(result["verdict"], "ERROR") << result;
      // The score has to be null and not 0.0, because 0.0 is what an approved case shows above.
      EXPECT_TRUE(result["ie"].is_null()) << result;
    }
    // The record of the earlier provider's run is still in place: a silent run neither replaces
    // nor clears it.
    EXPECT_THAT(status(), FieldsAre(true, LLM_MISMATCH, 1, _, false));
  }
  // The record names the model that rated the cases, so that a run made with another of a provider's models is due.
  provider.when(RATING_PROMPT, justice("DESTROY"));
  EXPECT_EQ(run_web_calibration_all(graph.driver(), "Team A/B").llm_id, "claude/claude-opus-5");
  // The count is back to 0 because this run recorded the entity along with the leaf.
  EXPECT_THAT(status(), FieldsAre(false, CURRENT, 0, _, _));
  test::sandbox().configure("CLAUDE_MODEL", "claude-haiku-5");
  EXPECT_THAT(status(), FieldsAre(true, LLM_MISMATCH, 0, _, _));

  // Three kinds of damage: text that is not JSON, JSON that is not an object, and a count stored
  // as a string. None of the record is used then, so the count starts from zero and covers both
  // the leaf and the entity.
  for (const char* content : {"{\"all_pass\": tr", "[]", R"({"node_count_at_last_run": "1"})"}) {
    files::replace(paths::data_folder() / "team_a_b_calibration.json", content);
    EXPECT_THAT(status(), FieldsAre(true, CORRUPT_STATE, 2, std::nullopt, std::nullopt)) << content;
  }
}

}  // namespace
}  // namespace orrivane
