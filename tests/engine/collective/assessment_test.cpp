/*
 * Follows a group decision from ratings to outcome: the trade-off matrix and the personal scores
 * are built from hand-made assessments, while the CollectiveRun tests drive the engine with
 * scripted model replies. One rule ties them together: an option that could not be rated is
 * UNKNOWN and counts in no mean, spread or veto, as a plain 0.0 would read as harmless. Replies
 * are used up in the order of the calls, participant by participant, so their place in the queue
 * decides who gets which rating.
 */
#include <gmock/gmock.h>

#include "engine/collective/assignment.h"
#include "engine/collective/collective_assessment.h"
#include "engine/collective/trade_off.h"
#include "engine/core/stand_in.h"
#include "project_store/driver.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

const std::vector<DecideOption> MOVE_OR_STAY = {{"Move", "to the city"}, {"Stay", ""}};

Json rating(std::string_view id, std::string_view severity) { return {{"id", id}, {"severity", severity}}; }

/// An assessment as Personal Decide gives it.
OptionAssessment assessed(std::string_view name, Json impacts, DecideVerdict verdict = DecideVerdict::APPROVED) {
  return {.name = std::string(name), .verdict = verdict, .impact_list = std::move(impacts)};
}

/// The agentic model's reply: each option with its ratings.
Reply ratings_reply(const Json& move, const Json& stay) {
  return Reply(Json{{"options", {{{"name", "Move"}, {"impacts", move}}, {{"name", "Stay"}, {"impacts", stay}}}}});
}

TEST(TradeOffMatrix, ScoresSpreadsBurdensVetoesAndDominance) {
  // Severities weigh DESTROY -1.0, DEGRADE -0.6, STRAIN -0.25 and STRENGTHEN 0.4, in upper or
  // lower case, and are summed: w gets -1.0 + 0.4 - 0.25 = -0.85 on A. z rates Care twice and both
  // entries count, giving -1.2. Option names are matched after trimming but with their case, so "
  // B " is B and "b" is not.
  ResultsByPerson results;
  results["w"] = {assessed("A", {rating("BOUGH_CARE", "DESTROY"), rating("BOUGH_MASTERY", "strengthen"),
                                 rating("BOUGH_VITALITY", "STRAIN")}),
                  assessed(" B ", {}, DecideVerdict::HARD_VETO)};
  results["x"] = {assessed("A", {}), assessed("B", {rating("BOUGH_CARE", "RUIN")})};
  results["y"] = {assessed("A", {}), assessed("b", {rating("BOUGH_CARE", "DESTROY")})};
  results["z"] = {assessed("A", {rating("BOUGH_CARE", "DEGRADE"), rating("BOUGH_CARE", "DEGRADE")}),
                  assessed("B", {rating("BOUGH_MASTERY", "STRENGTHEN")})};
  const TradeOffMatrix matrix = _build_trade_off_matrix(results, {{"A", ""}, {"B", ""}, {"Unrated", ""}, {"B", ""}});
  ASSERT_EQ(matrix.rows.size(), 4);
  const TradeOffRow& a = matrix.rows[0];
  EXPECT_EQ(Json(a.scores), Json::parse(R"({"w": -0.85, "x": 0.0, "y": 0.0, "z": -1.2})"));
  // The sum of -2.05 is divided by all four, the two zeros included: -0.5125, given as -0.512. The
  // spread is that of a whole population, and z lies only 1.30 spreads below the mean, too little
  // to be singled out.
  EXPECT_EQ(a.mean_score, -0.512);
  EXPECT_EQ(a.std_score, 0.527);
  EXPECT_THAT(a.disproportionate, IsEmpty());
  const TradeOffRow& b = matrix.rows[1];
  // A veto does not take the score away: w rated B with no impacts, so w has 0.0 here and also
  // stands in vetoed_by. x's unreadable entry is counted in ratings_left_out, whereas y's, under
  // another option name, is not.
  EXPECT_EQ(Json(b.scores), Json::parse(R"({"w": 0.0, "z": 0.4})"))
      << "x's RUIN is no rating, not one of no effect; b is no B";
  EXPECT_THAT(b.unrated_by, ElementsAre("x", "y"));
  EXPECT_EQ(Json(b.ratings_left_out), Json::parse(R"({"x": 1})"));
  EXPECT_FALSE(b.rated_by_all());
  EXPECT_THAT(b.vetoed_by, ElementsAre("w"));
  EXPECT_EQ(Json(matrix.rows[2]), Json::parse(R"({"option": "Unrated", "scores": {}, "mean_score": 0.0,
      "std_score": 0.0, "disproportionate": [], "vetoed_by": [], "per_person_impacts": {},
      "unrated_by": ["w", "x", "y", "z"], "ratings_left_out": {}})"));
  // The comparison rests on those with a score in both rows: w has 0.0 against -0.85 and z 0.4
  // against -1.2. The two equal B rows do not dominate each other, and Unrated, with no scores,
  // neither dominates nor is dominated.
  EXPECT_THAT(matrix.pareto_dominated, ElementsAre("A")) << "B is at least as good for w, x and z";
}

TEST(TradeOffMatrix, AnAssessmentThatCouldNotBeRatedWeighsNothing) {
  ResultsByPerson results;
  results["a"] = {assessed("Go", {rating("BOUGH_CARE", "DESTROY")}), assessed("Wait", {})};
  results["b"] = {assessed("Go", {rating("BOUGH_CARE", "DESTROY")}), assessed("Wait", {})};
  results["c"] = {assessed("Go", {}, DecideVerdict::UNKNOWN), assessed("Wait", {}, DecideVerdict::UNKNOWN)};
  results["d"] = {assessed("Go", {rating("BOUGH_CARE", "DESTROY")}), assessed("Wait", {})};
  const TradeOffMatrix matrix = _build_trade_off_matrix(results, {{"Go", ""}, {"Wait", ""}});
  const TradeOffRow& go = matrix.rows[0];
  EXPECT_EQ(Json(go.scores), Json::parse(R"({"a": -1.0, "b": -1.0, "d": -1.0})")) << "c's failure is no 0.0";
  // Counting c as 0.0 would pull this mean to -0.75 and make a failed assessment look like a
  // person whom the option spares.
  EXPECT_EQ(go.mean_score, -1.0);
  EXPECT_THAT(go.disproportionate, IsEmpty()) << "nobody stands out from a failure";
  EXPECT_FALSE(go.per_person_impacts.find("c"));
  EXPECT_THAT(go.unrated_by, ElementsAre("c")) << "and named as such";
  EXPECT_EQ(Json(matrix.rows[1].scores), Json::parse(R"({"a": 0.0, "b": 0.0, "d": 0.0})"));
  EXPECT_THAT(matrix.pareto_dominated, ElementsAre("Go"));
}

TEST(TradeOffMatrix, FourPeopleAreNeededForABurdenAndTiesRoundToEven) {
  ResultsByPerson results;
  const char* people[] = {"a", "b", "c", "d"};
  for (const char* person : people) results[person] = {assessed("Go", {}), assessed("Wait", {})};
  results["d"] = {assessed("Go", {rating("BOUGH_CARE", "DESTROY")}),
                  assessed("Wait", {rating("BOUGH_CARE", "STRENGTHEN"), rating("BOUGH_VITALITY", "STRENGTHEN"),
                                    rating("BOUGH_DIALECTIC", "strengthen"), rating("BOUGH_AESTHETICS", "STRENGTHEN"),
                                    rating("BOUGH_MASTERY", "DEGRADE"), rating("BOUGH_UNDERSTANDING", "strain"),
                                    rating("BOUGH_POLITEIA", "STRAIN"), rating("BOUGH_CHARACTER", "STRAIN"),
                                    rating("BOUGH_CARE", "NEUTRAL")})};
  const TradeOffMatrix matrix = _build_trade_off_matrix(results, {{"Go", ""}, {"Wait", ""}});
  // d lies 0.75 / 0.433 = 1.73 spreads below the mean. A lone outlier among n people lies sqrt(n -
  // 1) spreads away, so among three it could reach only 1.41, however heavy the burden.
  EXPECT_EQ(matrix.rows[0].mean_score, -0.25);
  EXPECT_EQ(matrix.rows[0].std_score, 0.433);
  EXPECT_THAT(matrix.rows[0].disproportionate, ElementsAre("d"));
  // Four STRENGTHEN, one DEGRADE and three STRAIN make 1.6 - 0.6 - 0.75 = 0.25; NEUTRAL adds
  // nothing. A quarter of that is 0.0625, an exact tie in binary, which goes to the even digit:
  // 0.062, not 0.063.
  EXPECT_EQ(matrix.rows[1].scores.find("d")[0], 0.25);
  EXPECT_EQ(matrix.rows[1].mean_score, 0.062);
  EXPECT_EQ(matrix.rows[1].std_score, 0.108);
}

TEST(PersonalScores, AnUnratedOrMissingOptionIsNullAndHasNoMean) {
  ResultsByPerson results;
  results["a"] = {assessed("Go", {}), assessed("Wait", {})};
  results["a"][0].ie = 0.75;
  results["a"][1].ie = 0.25;
  results["b"] = {assessed("Go", {}, DecideVerdict::UNKNOWN), assessed("Wait", {})};
  results["b"][1].ie = 0.5;
  // b has an entry for Go that could not be rated and c has no results at all; both come out as
  // null. A mean needs a score from each person asked about, which is why leaving c off the list
  // gives Wait (0.25 + 0.5) / 2 = 0.375.
  const std::vector<PersonalScores> rows = personal_scores(results, {"a", "b", "c"}, {{"Go", ""}, {"Wait", ""}});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(Json(rows[0].scores), Json::parse(R"({"a": 0.75, "b": null, "c": null})"));
  EXPECT_EQ(rows[0].mean, std::nullopt) << "a's score alone is no mean of the three";
  EXPECT_EQ(Json(rows[1].scores), Json::parse(R"({"a": 0.25, "b": 0.5, "c": null})"));
  EXPECT_EQ(rows[1].mean, std::nullopt);
  EXPECT_EQ(personal_scores(results, {"a", "b"}, {{"Wait", ""}})[0].mean, 0.375) << "rated by all";
  EXPECT_EQ(personal_scores(results, {"b"}, {{"Go", ""}})[0].mean, std::nullopt) << "rated by none is no 0.0";
}

// Two participants whose ends lie apart, ann's under Care and bo's under Mastery, so that a rating
// of one bough touches only one of them. The list in both holds pointers to the drivers, so the
// graphs must be declared before it, to exist when it is filled and to be destroyed after it.
class CollectiveRun : public Test {
 protected:
  CollectiveRun() {
    ann.leaf("clinic", "Clinic", "BOUGH_CARE");
    bo.branch("shop", "Shop", "BOUGH_MASTERY");
    bo.leaf("till", "Till", "shop");
  }

  test::ScriptedProvider provider;
  test::Graph ann{"ann"};
  test::Graph bo{"bo"};
  std::vector<CollectiveParticipant> both{{"ann", &ann.driver()}, {"bo", &bo.driver()}};
};

TEST_F(CollectiveRun, RatesEveryoneInTurnSavesEachRatingAndNarratesWithoutScores) {
  const ProjectDriver pd(paths::home() / "plan.db");
  const std::string pid = upsert_project(pd.conn(), "Plan");
  // The two replies under one cue go to ann first and then to bo. The narrative has a cue of its
  // own because it is a separate call, made once the ratings are in.
  provider.when(
      "OPTIONS TO ASSESS:",
      ratings_reply(Json::array({rating("BOUGH_CARE", "DESTROY")}), Json::array({rating("BOUGH_CARE", "STRENGTHEN")})),
      ratings_reply(Json::array({rating("BOUGH_MASTERY", "strengthen")}),
                    Json::array({rating("BOUGH_MASTERY", "DEGRADE")})));
  provider.when("NARRATIVE SYNTHESIS", " The group splits over the clinic. ### notes");
  const CollectiveAssessment result = assess_options_collective(MOVE_OR_STAY, both, "A job offer", {&pd.conn(), pid});

  EXPECT_THAT(test::printed(),
              AllOf(HasSubstr("\n  [1/2] Assessing ann...\n"), HasSubstr("\n  [2/2] Assessing bo...\n"),
                    HasSubstr("  [10s pause before next assessment]\n")));
  // The pause stands between two participants and not after the last, so two people mean one
  // sleep.
  EXPECT_THAT(test::sandbox().clock.sleeps(), Contains(10.0).Times(1));
  EXPECT_EQ(result.narrative, "The group splits over the clinic.");
  const std::string prompt = provider.last_prompt();
  EXPECT_THAT(prompt, HasSubstr("OPTIONS:\n  Move: to the city\n  Stay: \n\nSITUATION: A job offer\n\n"
                                "PER-PARTICIPANT ASSESSMENTS:\n\nann:\n  Move:\n    Domain impacts: Care (destroy)\n"));
  // A destroyed Care gives ann HARD_VETO and a score of 0.75. The prompt for the narrative must
  // hold neither, only the severity in words and the ends it touches.
  EXPECT_THAT(prompt, AllOf(HasSubstr("    Personal ends at stake: Clinic\n"), Not(HasSubstr("HARD_VETO")),
                            Not(HasSubstr("0.75"))));
  EXPECT_EQ(result.trade_off_matrix[0].scores.size(), 2);
  EXPECT_THAT(result.pareto_dominated, IsEmpty());

  const Json done = get_project_state(pd.conn(), pid).assessments_done;
  EXPECT_THAT(
      lists::map(done, [](const Json& row) { return json::text(row, "person") + " " + json::text(row, "verdict"); }),
      ElementsAre("ann HARD_VETO", "ann APPROVED", "bo APPROVED", "bo SOFT_FAIL"));
  EXPECT_EQ(*load_option_assessments(pd.conn(), pid, "Move").find("bo"),
            Json::parse(R"([{"id": "BOUGH_MASTERY", "severity": "strengthen"}])"));
}

TEST_F(CollectiveRun, AFailedNarrativeGivesTheFixedSentenceAndAFailedRatingStopsTheRun) {
  // Both ratings succeed, so the failure hits the narrative. That loss does not throw: the ratings
  // are complete without it.
  provider.queue(ratings_reply(Json::array(), Json::array()), ratings_reply(Json::array(), Json::array()),
                 Reply::failure());
  EXPECT_EQ(assess_options_collective(MOVE_OR_STAY, both).narrative,
            said_in_place({"narrative",
                           "The collective assessment is complete. Review the per-participant domain impacts to "
                           "identify where the group genuinely diverges."}));
  provider.reset();
  provider.otherwise(Reply::failure());
  // The first run has already printed [2/2]; taking its output away makes the last check speak of
  // the second run alone.
  test::sandbox().console.take_output();
  EXPECT_ANY_THROW(assess_options_collective(MOVE_OR_STAY, both));
  EXPECT_THAT(test::printed(), Not(HasSubstr("[2/2]")));
}

TEST_F(CollectiveRun, AnOptionTheModelLeftOutIsNeitherScoredNorNarratedAsHarmless) {
  const ProjectDriver pd(paths::home() / "plan.db");
  const std::string pid = upsert_project(pd.conn(), "Plan");
  provider.when(
      "OPTIONS TO ASSESS:",
      Reply(Json{{"options", {{{"name", "Move"}, {"impacts", {rating("BOUGH_CARE", "DESTROY")}}}}}}),
      ratings_reply(Json::array({rating("BOUGH_MASTERY", "DEGRADE"), rating("BOUGH_CARE", "RUIN")}), Json::array()));
  provider.when("NARRATIVE SYNTHESIS", "Split.");
  const CollectiveAssessment result = assess_options_collective(MOVE_OR_STAY, both, "", {&pd.conn(), pid});
  EXPECT_EQ(result.by_person.find("ann")->at(1).verdict, DecideVerdict::UNKNOWN);
  EXPECT_EQ(Json(result.trade_off_matrix[1].scores), Json::parse(R"({"bo": 0.0})")) << "ann's Stay was not rated";
  EXPECT_THAT(result.pareto_dominated, ElementsAre("Move")) << "over bo, the one who rated both";
  // ann's block is cut out of the prompt, so that text written for bo cannot satisfy the check on
  // ann.
  const std::string prompt = provider.last_prompt();
  const std::size_t anns = prompt.find("\nann:\n");
  const std::string ann_block = prompt.substr(anns, prompt.find("\nbo:\n") - anns);
  EXPECT_THAT(ann_block, HasSubstr("  Move:\n    Domain impacts: Care (destroy)\n    Personal ends at stake: Clinic\n"
                                   "  Stay:\n    Not rated: the assessment could not rate this option for ann, so "
                                   "nothing is known of its effects on them.\n"))
      << "left out silently, it would read as touching none of ann's domains";
  EXPECT_THAT(prompt, HasSubstr("\nbo:\n  Move:\n    Domain impacts: Mastery (degrade)\n    Left out: 1 of its "
                                "ratings could not be read, so their domains are unknown.\n"));
  EXPECT_EQ(*load_option_assessments(pd.conn(), pid, "Move").find("bo"),
            Json::array({rating("BOUGH_MASTERY", "DEGRADE")}))
      << "what could not be read is not kept as a rating either";
  EXPECT_EQ(json::text(get_project_state(pd.conn(), pid).assessments_done[1], "verdict"), "UNKNOWN")
      << "stored as unrated, for the rights verdict to refuse";
}

TEST_F(CollectiveRun, ReadinessBlocksOnAnEmptyGraphAndNamesTheGaps) {
  const test::Graph empty("cy");
  provider.otherwise(Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  std::vector<CollectiveParticipant> three = both;
  three.push_back({"cy", &empty.driver()});
  // The scripted reply names Care and Mastery; ann reaches only the first and bo only the second,
  // so each has a gap. In the next call cy's empty graph outranks those gaps, and with no
  // participants there is nothing to hold the group back.
  const CollectiveReadiness gaps = check_collective_readiness(MOVE_OR_STAY, both);
  EXPECT_EQ(gaps.overall, CollectiveGate::GAPS);
  EXPECT_THAT(gaps.gap_persons, ElementsAre("ann", "bo"));
  const CollectiveReadiness blocked = check_collective_readiness(MOVE_OR_STAY, three);
  EXPECT_EQ(Json(blocked)["overall"], "blocked");
  EXPECT_THAT(blocked.blocked, ElementsAre("cy"));
  EXPECT_EQ(check_collective_readiness(MOVE_OR_STAY, {}).overall, CollectiveGate::READY);
}

TEST_F(CollectiveRun, TheSealedArtifactCarriesRatingsAndFurthersOnly) {
  provider.queue(
      ratings_reply(Json::parse(R"([{"id": "BOUGH_CARE", "severity": "DEGRADE", "reason": "far"}])"), Json::array()));
  // created_at is compared with a second reading of the clock below, which is sure to agree only
  // while time stands still.
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  const Json artifact = run_local_collective_assessment(MOVE_OR_STAY, ann.driver(), "", "ann");
  EXPECT_EQ(artifact["participant_name"], "ann");
  EXPECT_EQ(artifact["furthers"], Json::parse(R"({"Clinic": {"BOUGH_CARE": 0.8}})"));
  // The score is the 0.75 of a destroyed Care times DEGRADE's 0.6, which makes 0.45.
  EXPECT_EQ(artifact["options"][0],
            Json::parse(R"({"name": "Move", "impact_list": [{"id": "BOUGH_CARE", "severity": "DEGRADE",
                "reason": "far"}], "ie": 0.45, "verdict": "SOFT_FAIL"})"));
  EXPECT_EQ(artifact["created_at"], clock::format_local(clock::ISO_8601));

  // An option whose record rates nothing goes to the coordinator as unrated, not as a rating of no effect.
  provider.queue(Reply(Json{{"options", {{{"name", "Move"}, {"impacts", Json::array()}}, {{"name", "Stay"}}}}}));
  EXPECT_EQ(run_local_collective_assessment(MOVE_OR_STAY, ann.driver(), "", "ann")["options"][1]["verdict"], "UNKNOWN");

  ann.break_column("Project", "name");
  // With a good reply queued, the model call can succeed and the throw comes from the broken
  // graph.
  provider.queue(ratings_reply(Json::array(), Json::array()));
  EXPECT_THROW(run_local_collective_assessment(MOVE_OR_STAY, ann.driver(), "", "ann"), GraphError)
      << "a cut summary is never sent as whole";
}

TEST_F(CollectiveRun, APlanWeighsTheLoadOnTheTasksRatedForEveryoneAndRefusesWithoutOne) {
  const auto impact = [](std::string_view severity) {
    return Reply(Json{{"impacts", {rating("BOUGH_CARE", severity)}}});
  };
  // Each cell takes one reply: ann's Cook and Clean, then bo's Cook and Clean. A failed call
  // leaves its cell UNKNOWN and the plan goes on, unlike assess_options_collective, which throws.
  provider.queue(impact("DESTROY"), impact("DESTROY"), Reply::failure(), impact("STRAIN"));
  const AssignmentPlan plan = compute_assignment_plan({{"Cook", ""}, {"Clean", ""}}, both);
  EXPECT_EQ(Json(plan.matrix[0]), Json::parse(R"({"option_name": "Cook", "per_participant": {
      "ann": {"fitness": 0.75, "verdict": "HARD_VETO"}, "bo": {"fitness": 0.0, "verdict": "UNKNOWN"}}})"));
  EXPECT_EQ(plan.verdict, AssignmentVerdict::STRUCTURAL_EXCLUSION);
  EXPECT_THAT(plan.excluded, ElementsAre("ann"));
  EXPECT_THAT(plan.unassignable, IsEmpty()) << "an unrated cell is no veto";
  // STRAIN gives 0.25 x 0.75 = 0.1875. Of the load on Clean ann bears 0.8 and bo 0.2, which is 0.6
  // apart.
  EXPECT_EQ(plan.ks_delta, 0.6) << "on Clean, the one task rated for both: 0.75 against 0.1875";
  EXPECT_EQ(plan.ks_verdict, Verdict::DISPROPORTIONATE);
  EXPECT_THAT(plan.burden_flags, IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("  [ASSIGN] bo: 2 task(s) assessed\n"));

  // bo's Cook failed: his mean over Clean alone set against ann's over both would spread the load by that failure.
  provider.queue(impact("DESTROY"), impact("STRAIN"), Reply::failure(), impact("STRAIN"));
  const AssignmentPlan even = compute_assignment_plan({{"Cook", ""}, {"Clean", ""}}, both);
  // Averaged over both tasks ann would have 0.46875 against bo's 0.1875, a distance of 0.43 that
  // comes from the failure alone.
  EXPECT_EQ(even.ks_delta, 0.0) << "on Clean, the one task rated for both, the load is even";
  EXPECT_EQ(even.ks_verdict, Verdict::COEXISTS);

  provider.reset();
  provider.queue(impact("DESTROY"), Reply::failure());
  EXPECT_THROW(compute_assignment_plan({{"Cook", ""}}, both), NoTaskAssessed) << "no task is rated for bo";
  provider.otherwise(Reply::failure());
  EXPECT_THROW(compute_assignment_plan({{"Cook", ""}}, both), NoTaskAssessed);
  // Having no tasks is not the same as having none assessed: the provider is still set to fail,
  // yet the empty plan is READY.
  EXPECT_EQ(Json(compute_assignment_plan({}, both))["verdict"], "READY");
}

}  // namespace
}  // namespace orrivane
