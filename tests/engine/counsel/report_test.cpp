/*
 * Checks the prompt that generate_report_narrative builds from a ReportData, not the prose that
 * comes back, which is scripted. Each test fills the shared data, calls prompt() and looks for
 * phrases in what the provider was sent. The data lives on between the calls of one test, so a
 * later step changes just the fields it sets, unless it assigns the whole struct.
 */
#include "engine/counsel/report.h"

#include <gmock/gmock.h>

#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

struct Report : testing::Test {
  // The reply has to be queued before the call that uses it. Its outer spaces are there to show
  // that the narrative is trimmed, which is checked again with each prompt.
  std::string prompt() {
    provider.queue(" The report. ");
    EXPECT_EQ(generate_report_narrative(data), "The report.");
    return provider.last_prompt();
  }

  test::ScriptedProvider provider;
  ReportData data;
};

TEST_F(Report, GovernancePutsTheMeasuresIntoWords) {
  data.mode = ReportMode::VERDICT;
  // With nothing measured the prompt still has to be whole: sparse data is put into words, and the
  // group falls back to "individual". VERDICT mode alone brings no interpretation, as there is no
  // verdict to interpret.
  EXPECT_THAT(prompt(), AllOf(StartsWith("GOVERNANCE REPORT"), HasSubstr("too sparse"), HasSubstr("empty.\n- \n- No"),
                              HasSubstr("Group: individual"), Not(HasSubstr("VERDICT INTERPRETATION"))));
  // No reply is queued for this call, and the result is an empty text, not an exception.
  EXPECT_EQ(generate_report_narrative(data), "");

  // Replaces the whole struct, so the mode set above is gone too. Of the four hindering pairs
  // three are named, the empty entry in the history is skipped, and the participants keep the
  // order B, A, with B listed although it has no coverage.
  data = {.concern = " Pay ",
          .ie_score = 0.25,
          .pillar_loading = {{"BOUGH_CARE", 2.0}, {"ROOT_JUSTICE", 1.0}},
          .hinders_total = 5,
          .hinders_pairs = {{"A", "B"}, {"A", "C"}, {"B", "C"}, {"C", "D"}},
          .fiedler = {0.0, {"A", "B"}, {"C"}},
          .history = {"COEXISTS", "", "ASYMMETRIC"},
          .coverage_summary = {{"A", {"Care", "Mastery"}}, {"Gone", {"Care"}}},
          .participants = {"B", "A"}};
  EXPECT_THAT(prompt(), AllOf(HasSubstr("High structural tension"), HasSubstr("divide runs between A, B and C."),
                              HasSubstr("A vs B; A vs C; B vs C."), HasSubstr("in: Care, Justice."),
                              HasSubstr("outcomes: COEXISTS, ASYMMETRIC."), HasSubstr("concern: \"Pay\"\n"),
                              HasSubstr("  B: no domains mapped\n  A: Care, Mastery\n\nCONTEXT")));
}

TEST_F(Report, RightsFindingsOrderTheBurdensAndKeepTheDisputes) {
  data.mode = ReportMode::VERDICT;
  data.verdict_source = VerdictSource::HISTORY;
  data.contested_claims = {"It pays", "It hurts"};
  // A fraction is the share of access that is left, so the lowest one is the heaviest burden: 0.25
  // gives Cy Young 75% disrupted and puts that name before Bo, whose 0.875 leaves 12.5%, printed
  // as 12%. The empty role must come out as "unspecified", and the audit loses its own "AUDIT:"
  // label.
  data.last_verdict = {
      .verdict = "ASYMMETRIC",
      .formal_maxim = "No nights",
      .contributor = "Ann_Lee",
      .org_slots = Json::parse(R"({"role": "", "affected": ["staff", "guests"]})"),
      .rights_result = RightsRecord{.ks_delta = 0.625, .ks_fractions = {{"Bo", 0.875}, {"Cy_Young", 0.25}}},
      .argument_audit = "AUDIT: A gap."};
  EXPECT_THAT(prompt(), AllOf(HasSubstr("by Ann Lee on an earlier date."), HasSubstr("AUDIT section: A gap.\n"),
                              HasSubstr("role: unspecified\n  Proposed action: No nights"), HasSubstr("staff, guests"),
                              HasSubstr("(IIS CHECK: CLEAR)"), HasSubstr("  - It pays\n  - It hurts\n"),
                              HasSubstr("  Cy Young: 75% of declared domain access disrupted\n  Bo: 12% of"),
                              HasSubstr("ARGUMENT AUDIT\nBefore"), HasSubstr("FACTUAL DISPUTES\nThe")));

  data.orrivane_mode = Track::TEST;
  EXPECT_THAT(prompt(), AllOf(StartsWith("GOVERNANCE"), HasSubstr("δ = 0.625. Most burdened: Cy Young. Counsel")));
}

TEST_F(Report, ARightsTestThatNeverRanIsNotReportedAsClear) {
  data.mode = ReportMode::VERDICT;
  // No rights_result is set, which must be told apart from a result that found nothing. Both
  // rights sections have to say that the test did not complete, while the audit, labelled in
  // another letter case, still reads as cleared.
  data.last_verdict = {.verdict = "TRANSDUCER_ERROR", .argument_audit = "Audit: clear"};
  EXPECT_THAT(prompt(), AllOf(HasSubstr("NOT RUN):\nThe rights test did not complete"),
                              HasSubstr("DISTRIBUTION:\nThe rights test did not complete"), HasSubstr("Cleared")));

  data.last_verdict = {.verdict = "STRUCTURAL_EXCLUSION",
                       .rights_result = RightsRecord{.iis_found = true, .affected_agents = {"Ann_Lee"}}};
  EXPECT_THAT(prompt(), AllOf(HasSubstr("CONFLICT DETECTED"), HasSubstr("(s): Ann Lee. This is a total closure")));
}

TEST_F(Report, APersonalReviewTellsOfTheLastDecisionOnlyWhenAsked) {
  data.orrivane_mode = Track::INDIVIDUAL;
  // The mode is still the default here, so the maxim of the last verdict must stay out of the
  // prompt. The same verdict appears further down, once the mode is VERDICT.
  data.last_verdict = {.verdict = "SOFT_FAIL", .formal_maxim = "I rest"};
  EXPECT_THAT(prompt(), AllOf(StartsWith("PERSONAL COMMITMENT REVIEW"), HasSubstr("(no projects seeded yet)"),
                              HasSubstr("not yet affirmed"), Not(HasSubstr("I rest")), Not(HasSubstr("DECISION AN"))));

  data.mode = ReportMode::VERDICT;
  data.ie_score = 0.15;
  // A description of 90 characters is cut to 80, and an empty one leaves the bare name without a
  // dash. One side of the divide is left unset on purpose, to get "(none identified)".
  data.projects = {{"Violin", std::string(90, 'x')}, {"Run", ""}};
  data.fiedler_proj_b = {"Run"};
  data.pillar_loading = {{"BOUGH_CARE", 1.0}};
  data.history = {"SOFT_FAIL", "APPROVED", "SOFT_FAIL"};
  data.health_score = {.bough_coverage = {.covered = 7, .missing_ids = {"BOUGH_MASTERY"}},
                       .owned_coherence = {.n_owned = 3, .verdict = Coherence::STRAINED}};
  EXPECT_THAT(prompt(), AllOf(HasSubstr("  Violin — " + std::string(80, 'x') + "\n  Run\n"),
                              HasSubstr("Moderate structural incoherence"), HasSubstr("ground): (none identified)."),
                              HasSubstr("  BOUGH_CARE: 1.0\n"), HasSubstr("SOFT_FAIL: 2; APPROVED: 1."),
                              HasSubstr("Unmapped domains: Mastery."), HasSubstr("Of 3 maxim(s) explicitly owned, mod"),
                              HasSubstr("tested: \"I rest\""), HasSubstr("DECISION ANALYSIS")));
}

}  // namespace
}  // namespace orrivane
