/*
 * Pins the figures and texts worked out around a moral verdict: exposure of a person's own graph,
 * shifts of its weights, the integrity score, the nearest end to a text and the printed box. A new
 * test graph already holds the sixteen basal ends, so branches and leaves can hang from BOUGH_ ids
 * that no test creates. Steps within a graph test build on each other, and a column is broken last
 * because later reads would fail on it.
 */
#include <gmock/gmock.h>

#include "engine/moral_test/exposure.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/integrity.h"
#include "engine/moral_test/reflexes.h"
#include "engine/moral_test/verdict_box.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using enum Severity;
using testing::_;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(Exposure, CountsEachActiveLeafOnceForABoughAndSetsBenefitApart) {
  const test::Graph graph;
  graph.branch("B", "Council", "BOUGH_POLITEIA", 0.6);
  graph.leaf("THROUGH", "Canvass", "B", 0.85);
  // A null status counts as active, while COMPLETED below keeps Petition out of the result. Vote
  // reaches the bough both through Council, at 0.6 × 0.85 = 0.51, and by its own edge; it is
  // listed once, at the direct 0.5.
  graph.leaf("BOTH", "Vote", "B", 0.85, {{"status", nullptr}});
  graph.edge("BOTH", "FURTHERS", "BOUGH_POLITEIA");
  graph.leaf("DONE", "Petition", "B", 0.85, {{"status", "COMPLETED"}});
  graph.branch("TALK", "Debate", "BOUGH_DIALECTIC", 1.0);

  const PersonalExposure exposure = compute_pc_personal(
      &graph.driver(),
      {{"BOUGH_POLITEIA", 0, STRAIN}, {"ROOT_JUSTICE", 0, DESTROY}, {"ROOT_CONNECTION", 0, STRENGTHEN}});
  EXPECT_THAT(exposure.furthered_ends,
              ElementsAre(FieldsAre("B", "Council", _, "PersonalEnd", "BOUGH_POLITEIA", STRAIN, 0.6, 0.048),
                          FieldsAre("THROUGH", _, _, "Project", _, _, 0.51, 0.0408),
                          FieldsAre("BOTH", _, _, _, _, _, 0.5, 0.04)));
  EXPECT_THAT(exposure.hindered_ends, ElementsAre(FieldsAre("TALK", _, _, _, _, STRENGTHEN, 1.0, -0.15)));
  // The three strained ends add up to 0.048 + 0.0408 + 0.04 = 0.1288, each being its weight times
  // 0.08. The benefit at Debate takes off 0.15, which leaves -0.0212.
  EXPECT_EQ(exposure.score, -0.0212);

  const std::vector<Distress> distress{{"BOUGH_POLITEIA"}, {"ROOT_JUSTICE"}, {"BOUGH_CARE"}};
  // Roots are not reported, only boughs. One leaf on Care then clears Politeia from the list as
  // well, so the distressed boughs are judged together and not one by one.
  EXPECT_THAT(check_anchor_gap(graph.driver(), distress), ElementsAre("BOUGH_POLITEIA", "BOUGH_CARE"));
  graph.leaf("NURSE", "Nurse", "BOUGH_CARE");
  EXPECT_THAT(check_anchor_gap(graph.driver(), distress), IsEmpty());

  // Leaves that could not be read anchor nothing, and leave nothing unanchored either.
  graph.break_column("Project", "status");
  EXPECT_THAT([&] { check_anchor_gap(graph.driver(), distress); },
              testing::ThrowsMessage<GraphError>(HasSubstr("status")));
}

TEST(GraphEffects, EveryRatingShiftsItsEndAndTheIntegrityReadingFollows) {
  const test::Graph graph;
  EXPECT_THAT(get_integrity_metrics(graph.driver()), FieldsAre(1.0, 16, _, "IE_SCORE: 1.00 | STATUS: APPROVED"));
  EXPECT_TRUE(apply_teleological_impact(
      graph.driver(), {{"ROOT_REASON", -10.0}, {"NOWHERE", 1.0}, {"BOUGH_CARE", 0.5}, {"ROOT_REASON", -5.0}}));
  // Both ratings of ROOT_REASON count, although another end stands between them, and a weight may
  // fall below zero. The unknown id NOWHERE is passed over without failing the call.
  EXPECT_DOUBLE_EQ(graph.property("BasalEnd", "ROOT_REASON", "weight"), -0.5);
  EXPECT_DOUBLE_EQ(graph.property("BasalEnd", "BOUGH_CARE", "weight"), 0.9);
  EXPECT_LT(get_integrity_metrics(graph.driver()).integrity_entropy, 1.0);

  EXPECT_EQ(execute_epistemic_rewrite(graph.driver(), "It's time"), 16);
  EXPECT_EQ(graph.count("(:BasalEnd {shift_reason: \"It's time\", structural_weight: 0.1})"), 16);

  // One end without a weight voids the whole reading. The score still says 1.0, so the count of 0
  // and the message are what tell it from a sound one.
  graph.node("BasalEnd", "ROOT_REASON", {{"weight", nullptr}});
  EXPECT_THAT(get_integrity_metrics(graph.driver()), FieldsAre(1.0, 0, std::nullopt, "MATH_MISMATCH"));
  graph.break_column("ManifoldPoint", "verdict");
  EXPECT_FALSE(finalize_manifold_point_verdict(graph.driver(), "T", Verdict::APPROVED));
}

TEST(Integrity, WeighsDamageByTier) {
  // The first score equals 0.8 × (1 - 0.3) = 0.56. In the second, where B is a violation at -0.9,
  // the score falls below the same product, 0.5 × 0.9 = 0.45.
  EXPECT_THAT(calculate_integrity_metrics({{{"A", 0.8}, {"B", -0.2}}, {{"A", 0.1}, {"B", -0.3}}, {{"A", 1}, {"B", 2}}}),
              FieldsAre(0.56, Verdict::APPROVED, 0.8, 0.3, ElementsAre("B: PSG_GAP"), false));
  EXPECT_THAT(calculate_integrity_metrics({{{"A", 0.9}, {"B", -0.9}}, {{"A", 0.1}, {"B", 0.1}}, {{"A", 0}}}),
              FieldsAre(0.352013, Verdict::SOFT_FAIL, 0.5, 0.1, ElementsAre("B: PC_VIOLATION"), false));
}

TEST(Reflexes, PickTheFirstNearestEndAndSkipOneWithoutAVector) {
  const Embedding care = embedding_model().encode("care");
  const ManifoldMap ends{{"BARE", {}}, {"FIRST", {.embedding = care}}, {"SECOND", {.embedding = care}}};
  EXPECT_THAT(check_bip_reflex("care", ends), FieldsAre(true, _, "FIRST"));
  EXPECT_THAT(check_bip_reflex("care", {}), FieldsAre(false, 0.0, std::nullopt));
  EXPECT_EQ(find_semantic_parent(care, ends).id, "FIRST");
  // With nothing near enough the answer is ROOT_AGENCY, which is not a key of the map passed in,
  // so the id cannot be assumed to be found there.
  EXPECT_EQ(find_semantic_parent(embedding_model().encode("zoology"), ends).id, "ROOT_AGENCY");
}

TEST(VerdictBox, ShowsTheHistoryTheWeightedFieldAndAReflection) {
  test::ScriptedProvider provider;
  const test::Graph graph;
  // Stored out of order to show that the strip goes by timestamp. Bars are scaled to the range of
  // the history: 0.3 lies 0.4 of the way from 0.1 to 0.6 and gets the third of eight heights.
  for (const int tenths : {6, 1, 3}) {
    graph.node("MetabolicPulse", std::to_string(tenths), {{"timestamp_ms", tenths}, {"ie_score", tenths / 10.0}});
  }
  provider.queue(" We hold. TASK: and so on");
  // Rows are ordered by impact times influence, which is 1.00 when not given: Care has 0.2 × 3 =
  // 0.6 and comes before Justice with 0.5. The limiting end goes by impact alone, so it is still
  // Justice. Beauty, at 0.01, is too slight for a row.
  const VerdictBox verdict{.ie_score = 0.46,
                           .impact_report = {{"ROOT_JUSTICE", -0.5}, {"ROOT_BEAUTY", 0.01}, {"BOUGH_CARE", 0.2}},
                           .influence_report = {{"BOUGH_CARE", 3.0}}};
  EXPECT_THAT(format_orrivane_output(verdict, &graph.driver()),
              AllOf(testing::StartsWith("\n\n="), HasSubstr("| TENSEGRITY STRESS\n"), HasSubstr("[▁▃█       ]"),
                    HasSubstr(" LIMITING END: ROOT_JUSTICE (-0.5000)\n"),
                    HasSubstr(":\n [R]++ BOUGH_CARE           | Impact:   0.20 | Infl:  3.00\n"
                              " [C]!! ROOT_JUSTICE         | Impact:  -0.50 | Infl:  1.00\n-"),
                    EndsWith("=\n\nSocratic Partner > We hold.")));

  // A single pulse without a score turns the whole strip to OFFLINE, padded to the same ten
  // columns. A voice_response that is already set is printed as it stands.
  graph.node("MetabolicPulse", "unscored", {{"timestamp_ms", 9}});
  EXPECT_THAT(format_orrivane_output({.voice_response = "Mine."}, &graph.driver()),
              AllOf(HasSubstr("[OFFLINE   ]"), HasSubstr("FIELD AT EQUILIBRIUM"), EndsWith("> Mine.")));
}

}  // namespace
}  // namespace orrivane
