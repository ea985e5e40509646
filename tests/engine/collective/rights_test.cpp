/*
 * Checks how the ratings stored for a project become a verdict for the group. Each member's paths
 * to the boughs, taken from a stored summary or else from their graph, are weighed with their
 * latest rating of the option; what is left of them is the member's fraction, and the distance
 * between fractions is ks_delta. A member with ends but no usable rating leaves no verdict. The
 * latest row counts, so the order of saves within a test matters. The last test covers the prompt
 * that puts the result into words.
 */
#include "engine/collective/rights.h"

#include <gmock/gmock.h>

#include "project_store/driver.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

std::string weights_of(const PersonalFurthers& furthers) {
  std::vector<std::string> lines;
  for (const auto& [anchor, boughs] : furthers) {
    for (const auto& [bough, weight] : boughs) lines.push_back(fmt::format("{} {} {}", anchor, bough, weight));
  }
  return fmt::to_string(fmt::join(lines, ", "));
}

TEST(PersonalFurthers, EachPathKeepsItsStrongestRouteToABough) {
  const test::Graph graph("ann");
  graph.branch("health", "Health", "BOUGH_CARE", 0.8);
  graph.leaf("clinic", "Clinic", "health", 0.5);
  // Through health the clinic reaches Care with 0.5 x 0.8 = 0.4, and directly with 0.3. The
  // stronger route stands; the two are not added up to 0.7.
  graph.edge("clinic", "FURTHERS", "BOUGH_CARE", {{"weight", 0.3}});
  // A root is not a bough and a weight of 0.0 makes no path, so neither of these two leaves
  // appears.
  graph.leaf("rooted", "Rooted", "ROOT_JUSTICE", 0.9);
  graph.leaf("idle", "Idle", "BOUGH_MASTERY", 0.0);
  graph.branch("shop", "Clinic", "BOUGH_MASTERY", 0.6);  // shares the Leaf's name, so one path
  const FurthersQuery query = _query_personal_furthers_collective(graph.driver(), "ann");
  EXPECT_TRUE(query.complete());
  EXPECT_EQ(weights_of(query.furthers), "Clinic BOUGH_CARE 0.4, Clinic BOUGH_MASTERY 0.6, Health BOUGH_CARE 0.8");
  EXPECT_THAT(test::printed(), HasSubstr("[COLLECTIVE RIGHTS]: ann — 2 anchor(s), 3 path(s)\n"));
}

TEST(PersonalFurthers, AFailedQueryIsToldAndItsPathsAreMissing) {
  const test::Graph graph("ann");
  graph.leaf("clinic", "Clinic", "BOUGH_CARE", 0.5);
  graph.branch("health", "Health", "BOUGH_CARE", 0.8);
  // Leaves are read from Project and branches are not, so the clinic's 0.5 is lost while Health
  // stays. The failures are returned as well as printed, which lets a caller tell a short result
  // from a whole one.
  graph.break_column("Project", "name");
  const FurthersQuery query = _query_personal_furthers_collective(graph.driver(), "ann");
  EXPECT_EQ(query.failures.size(), 2);
  EXPECT_EQ(weights_of(query.furthers), "Health BOUGH_CARE 0.8");
  EXPECT_THAT(test::printed(), HasSubstr("[COLLECTIVE RIGHTS]: Graph query failed for ann: "));
}

// The helpers write to the store and verdict() computes from it anew on each call. rates() stores
// 0.0 and APPROVED whatever the ratings say, so an exclusion found here comes from the ratings and
// not from those columns. pd must be declared before pid, whose initializer uses it.
class ProjectRightsTest : public testing::Test {
 protected:
  void member(std::string_view name, std::string_view furthers, std::string_view db_path = "") {
    upsert_participant(pd.conn(), pid, name, db_path);
    // Without a summary nothing is stored, which sends the verdict to the graph at db_path.
    if (!furthers.empty()) save_participant_furthers(pd.conn(), pid, name, furthers);
  }
  void rates(std::string_view name, std::string_view ratings) {
    save_assessment(pd.conn(), pid, name, "Move", ratings, 0.0, "APPROVED");
  }
  ProjectRights verdict() { return compute_project_rights_verdict(pd.conn(), pid, "Move"); }

  ProjectDriver pd{paths::home() / "plan.db"};
  std::string pid = upsert_project(pd.conn(), "Plan");
};

TEST_F(ProjectRightsTest, NothingToComputeOnCoexistsAndSaysWhy) {
  EXPECT_EQ(Json(verdict()), Json(ProjectRights{}));
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  EXPECT_EQ(verdict().verdict, Verdict::COEXISTS);
  rates("ann", "[]");
  member("bo", "not json");
  EXPECT_EQ(verdict().ks_delta, 0.0);
  EXPECT_THAT(test::printed(), HasSubstr("No participants — COEXISTS by default.\n"));
  EXPECT_THAT(test::printed(), HasSubstr("No assessment data for option — cannot run physics.\n"));
  EXPECT_THAT(test::printed(), testing::AllOf(HasSubstr("Stored FURTHERS summary for bo is corrupt: "),
                                              HasSubstr("bo has no db_path or stored summary")));
}

TEST_F(ProjectRightsTest, TheBurdenDistanceSetsTheVerdict) {
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  member("bo", R"({"shop": {"BOUGH_CARE": 0.5, "BOUGH_MASTERY": 0.5}})");
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": " degrade"}])");
  rates("bo", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])");
  // DEGRADE leaves 0.4 of a path. ann has only Care and keeps 0.4; bo keeps (0.5 x 0.4 + 0.5 x
  // 1.0) / 1.0 = 0.7, since Mastery is untouched. The distance of 0.3 is under the 0.50 that
  // DISPROPORTIONATE needs.
  ProjectRights rights = verdict();
  EXPECT_EQ(rights.verdict, Verdict::ASYMMETRIC);
  EXPECT_DOUBLE_EQ(rights.ks_delta, 0.3);
  EXPECT_EQ(rights.rights_score, -0.3);
  EXPECT_EQ(format_collective_rights_verdict(rights), "ASYMMETRIC (δ=0.300)");
  EXPECT_THAT(test::printed(), HasSubstr("δ=0.3000 → ASYMMETRIC (IIS clear; thresholds DISPROPORTIONATE>0.50"));

  rates("ann", "[]");  // the last assessment of each counts
  // One readable entry is enough for bo to count as rated.
  rates("bo", R"([{"id": "BOUGH_CARE", "severity": "RUIN"}, {"id": "BOUGH_MASTERY", "severity": "neutral"}])");
  rights = verdict();
  EXPECT_EQ(rights.verdict, Verdict::COEXISTS);
  // -0.0 compares equal to 0.0, so only the sign bit can show a zero that was negated.
  EXPECT_FALSE(std::signbit(rights.rights_score)) << "never -0.0";
  EXPECT_EQ(Json(rights.ratings_left_out), Json::parse(R"({"bo": 1})")) << "RUIN is weighed as nothing, and told";
  EXPECT_EQ(format_collective_rights_verdict({}), "COEXISTS (δ=0.000)");
}

TEST_F(ProjectRightsTest, AMemberWithEndsAndNoReadableRatingLeavesNoVerdict) {
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  member("bo", R"({"shop": {"BOUGH_CARE": 0.5}})");
  member("di", R"({"mill": {"BOUGH_CARE": 0.5}})");  // never assessed on it: a failed call stores nothing
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])");
  rates("bo", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])");
  member("ed", "{}");  // no ends anywhere: their unrated row weighs nothing either way
  save_assessment(pd.conn(), pid, "ed", "Move", "[]", 0.0, "UNKNOWN");
  ProjectRights rights = verdict();
  EXPECT_FALSE(rights.judged());
  // not_assessed_by names those without a row, unrated_by those whose row can't be used, and
  // either one stops the verdict. ed has such a row but no ends, and so does not hold it up.
  EXPECT_THAT(rights.not_assessed_by, ElementsAre("di"));
  EXPECT_TRUE(rights.ks_fractions.empty()) << "nothing is weighed";
  EXPECT_EQ(why_no_verdict(rights), "di has not been assessed on it. Assess it again");

  // Stored ratings that can't be read are no rating either, as are entries none of which can be read.
  for (const std::string_view unreadable :
       {"not json", "{}", R"([{"id": "BOUGH_CARE", "severity": "RUIN"}])", R"([{"id": "BOUGH_CARE"}, "DESTROY"])"}) {
    SCOPED_TRACE(unreadable);
    rates("di", unreadable);
    rights = verdict();
    EXPECT_THAT(rights.unrated_by, ElementsAre("di"));
    EXPECT_FALSE(rights.judged());
  }
  // An empty list is a valid rating that finds no effect, so di keeps 1.0. bo's single path gives
  // 0.4 whatever its weight, as a fraction is relative to the total weight of the member's paths:
  // 0.5 x 0.4 / 0.5.
  rates("di", "[]");
  rights = verdict();
  EXPECT_TRUE(rights.judged());
  EXPECT_EQ(Json(rights.ks_fractions), Json::parse(R"({"ann": 0.4, "bo": 0.4, "di": 1.0})"));
}

TEST_F(ProjectRightsTest, OnAProjectThatHasLivedEachMembersLatestRowIsTheirRating) {
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  member("bo", R"({"shop": {"BOUGH_CARE": 0.5}})");
  // Thousands of rows, past where the store splits its tables, most of them of other options.
  for (int at = 0; at < 1200; ++at) {
    save_assessment(pd.conn(), pid, at % 2 ? "ann" : "bo", fmt::format("Option {}", at), "[]", 0.0, "APPROVED");
    // The last turns, 1198 for bo and 1199 for ann, both store DESTROY, as neither number divides
    // by 3. A stale row taken for the latest would therefore mostly show as a block or a wrong
    // fraction.
    rates(at % 2 ? "ann" : "bo", at % 3 ? R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])" : "[]");
  }
  pd.checkpoint();
  // These two rows are saved after the checkpoint, so a member's latest row has to be found across
  // what was checkpointed and what came later.
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])");
  save_assessment(pd.conn(), pid, "bo", "Move", "[]", 0.0, "UNKNOWN");
  ProjectRights rights = verdict();
  EXPECT_THAT(rights.unrated_by, ElementsAre("bo")) << "bo's latest, after the checkpoint, is the one that counts";
  EXPECT_FALSE(rights.judged());
  rates("bo", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])");
  pd.checkpoint();
  rights = verdict();
  EXPECT_TRUE(rights.judged());
  EXPECT_EQ(Json(rights.ks_fractions), Json::parse(R"({"ann": 0.4, "bo": 0.4})"));
  EXPECT_EQ(rights.verdict, Verdict::COEXISTS);
}

TEST_F(ProjectRightsTest, AnUnratedLatestAssessmentLeavesNoVerdict) {
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  member("bo", R"({"shop": {"BOUGH_MASTERY": 1.0}})");
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])");
  rates("bo", "[]");
  ASSERT_EQ(verdict().verdict, Verdict::STRUCTURAL_EXCLUSION);
  for (const std::string_view name : {"ann", "bo"}) {
    // The stored ratings are the same "[]" that elsewhere means no effect; only the UNKNOWN beside
    // them sets the two apart.
    save_assessment(pd.conn(), pid, name, "Move", "[]", 0.0, "UNKNOWN");  // the model left it out
  }
  const ProjectRights rights = verdict();
  EXPECT_FALSE(rights.judged()) << "a failed rating clears no DESTROY";
  EXPECT_THAT(rights.unrated_by, ElementsAre("ann", "bo"));
  EXPECT_TRUE(rights.ks_fractions.empty());
  EXPECT_EQ(why_no_verdict(rights), "the latest assessment of it by ann, bo could not be rated. Assess it again");
  EXPECT_THAT(test::printed(),
              HasSubstr("[COLLECTIVE RIGHTS]: No verdict: the latest assessment of it by ann, bo could not be rated"));

  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])");
  rates("bo", "[]");
  EXPECT_EQ(verdict().verdict, Verdict::STRUCTURAL_EXCLUSION) << "rated again, the last rows are weighed";
}

TEST_F(ProjectRightsTest, AFullyBlockedMemberIsAStructuralExclusion) {
  member("ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
  member("bo", R"({"shop": {"BOUGH_MASTERY": 1.0}})");
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])");
  rates("bo", "[]");
  // ann's one path runs to the destroyed bough and keeps 0.0 against bo's 1.0, hence a ks_delta of
  // 1.0. The conflict names the blocked path and its owner.
  const ProjectRights rights = verdict();
  EXPECT_EQ(rights.verdict, Verdict::STRUCTURAL_EXCLUSION);
  EXPECT_THAT(rights.affected_agents, ElementsAre("ann"));
  EXPECT_EQ(rights.rights_score, -1.0);
  EXPECT_EQ(rights.ks_delta, 1.0);
  EXPECT_EQ(Json(rights.conflicts), Json::parse(R"([{"node": "clinic", "contributor": "ann", "score": -1.0}])"));
  EXPECT_EQ(format_collective_rights_verdict(rights), "STRUCTURAL_EXCLUSION — fully blocks: ann");
  EXPECT_EQ(format_collective_rights_verdict({.iis_found = true}), "STRUCTURAL_EXCLUSION — fully blocks: unknown");
}

TEST_F(ProjectRightsTest, AGraphIsReadWhenThereIsNoSummaryAndNeverCreated) {
  const test::Graph graph("ann");
  graph.leaf("clinic", "Clinic", "BOUGH_CARE", 0.8);
  member("ann", "", graph.driver().db_path().string());
  // No file stands behind this path. An open that created it would leave an empty bo.db behind,
  // which the check on the data folder below would catch.
  member("bo", "", "~/.qrv-kg/bo.db");
  member("cy", "", (paths::home() / "cy.db").string());
  const test::Graph broken("cy");
  broken.leaf("x", "X", "BOUGH_CARE");
  broken.break_column("Project", "name");
  rates("ann", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])");
  rates("bo", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])");
  const ProjectRights rights = verdict();
  // bo rated DESTROY too, but without a graph there is no path of bo's to block.
  EXPECT_THAT(rights.affected_agents, ElementsAre("ann"));
  EXPECT_THAT(test::printed(), HasSubstr("[COLLECTIVE RIGHTS]: Cannot open graph for bo: no graph at "));
  EXPECT_THAT(test::printed(), HasSubstr("[COLLECTIVE RIGHTS]: Cannot open graph for cy: "));
  EXPECT_FALSE(fs::exists(paths::data_folder() / "bo.db"));
  EXPECT_EQ(rights.ks_fractions.size(), 1) << "bo's rating counts with no paths, cy is left out";
}

TEST(RightsNarrative, ThePromptCarriesRatingsAndSharesButNoLimits) {
  test::ScriptedProvider provider;
  OrderedMap<Rating> assessments;
  // Care is rated twice and the prompt tells STRAIN. RUIN can't be read, bo's neutral is no impact
  // to tell and cy has no rating, so the impact line speaks of ann alone.
  assessments["ann"] = read_rating(Json::parse(R"([{"id": "BOUGH_VITALITY", "severity": "DEGRADE"},
      {"id": "BOUGH_CARE", "severity": "strengthen"}, {"id": "BOUGH_CARE", "severity": "STRAIN"},
      {"id": "BOUGH_MASTERY", "severity": "RUIN"}])"),
                                   BOUGH_RATINGS);
  assessments["bo"] = read_rating(Json::parse(R"([{"id": "BOUGH_CARE", "severity": "neutral"}])"), BOUGH_RATINGS);
  assessments["cy"] = Rating::missing(1);
  ProjectRights rights{.ks_delta = 0.23456};
  rights.ks_fractions["ann"] = 0.125;
  rights.ks_fractions["bo"] = 0.375;
  // A reply of blanks counts as no narrative and comes back as an empty string.
  provider.queue("  \n ");
  EXPECT_EQ(generate_collective_rights_narrative("Move", rights, assessments), "");
  const std::string prompt = provider.last_prompt();
  EXPECT_THAT(prompt, HasSubstr("OPTION UNDER REVIEW: \"Move\"\n"));
  EXPECT_THAT(prompt, HasSubstr("DOMAIN IMPACT BY PARTICIPANT: ann — VITALITY: DEGRADE; CARE: STRAIN\n"));
  // 12.5 and 37.5 are both ties and go to the even neighbour: 12 and 38.
  EXPECT_THAT(prompt, HasSubstr("ann: retains 12% of usual freedom; bo: retains 38% of usual freedom\n"));
  EXPECT_THAT(prompt, HasSubstr("OVERALL IMBALANCE SCORE: 0.235 (0 = perfectly"));
  EXPECT_THAT(prompt,
              HasSubstr("STRUCTURAL EXCLUSION FOUND: False\nPARTICIPANT(S) WHOSE PATHS ARE FULLY BLOCKED: none\n"));
  // None of the numbers put in prints as 0.5, so finding it would mean that a limit had slipped
  // into the prompt.
  EXPECT_THAT(prompt, testing::Not(HasSubstr("0.5")));
  EXPECT_THAT(prompt, testing::Not(testing::AnyOf(HasSubstr("RUIN"), HasSubstr("cy"))));
}

}  // namespace
}  // namespace orrivane
