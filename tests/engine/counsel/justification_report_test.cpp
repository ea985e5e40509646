/*
 * Fills a fresh test graph with ManifoldPoint and ManifoldForecast nodes and checks the text that
 * generate_mjr draws from its driver. The first test fixes one whole report to the character, the
 * second the choice of the record and the sections that drop out, the third the wording for a
 * maxim without a score. Nodes add up within a test, so a later call sees what the earlier steps
 * stored. The second test breaks its columns last, because the calls after that read the same
 * graph.
 */
#include "engine/counsel/justification_report.h"

#include <gmock/gmock.h>

#include "tests/harness/graph.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(JustificationReport, ShowsEverythingThatWasRecorded) {
  const test::Graph graph;
  // The detail fields hold JSON as text, which the report has to parse. The impacts are stored as
  // ODD, STRENGTHEN, none and DESTROY but printed as DESTROY, ?, STRENGTHEN and ODD, so a missing
  // severity goes before STRENGTHEN and an unknown word goes last. The record has no author,
  // category, peak strain or CI finding, which fixes what stands in their place: ORRIVANE_01,
  // Uncategorized, 0.0000 and (not recorded). The timestamp falls at 22:13:20 UTC and is printed
  // as 22:13, without the seconds.
  graph.node(
      "ManifoldPoint", "R1",
      {
          {"timestamp_ms", 1'700'000'000'000},
          {"formal_maxim", "When I am short of money I will borrow on a promise of self-serving repayment"},
          {"verdict", "HARD_VETO"},
          {"ie_score", 0.85},
          {"predictive_delta", 0.25},
          {"verdict_trigger", "IE_VETO_LIMIT"},
          {"graph_hash", "abc"},
          {"thresholds_json", R"({"IE_VETO_LIMIT": 0.7, "DELTA_CRIT": 1.0})"},
          {"impact_detail", R"([{"id": "A", "severity": "ODD"}, {"id": "B", "severity": "STRENGTHEN"}, {"id": "C"},
          {"id": "D", "severity": "DESTROY", "reason": "Nobody is believed any more at all"}])"},
          {"distress_detail", R"({"ROOT_REASON": -0.5, "ROOT_AGENCY": 1})"},
          {"rights_detail",
           R"({"verdict": "ASYMMETRIC", "ks_delta": 0.25, "conflicts": [{"node": "Run", "score": -1.0}]})"},
          {"counsel_text", "Think again."},
          {"dialogue_excerpt", "Person: why?\n\nOrrivane: because"},
      });
  // FAR lies 50 seconds after the verdict and NEAR 10 seconds before it. If FAR were taken, the
  // risk would read CRITICAL; the expected STABLE is what is printed for NEAR, which has no
  // bisection_risk.
  graph.node("ManifoldForecast", "FAR", {{"timestamp_ms", 1'700'000'050'000}, {"bisection_risk", "CRITICAL"}});
  // The lists are longer than the report shows: four names on the fault line come out as a, b, c
  // and three on the axis as x, y. The missing fault_line_b becomes a dash, and 0.4567 is rounded
  // to 45.7%.
  graph.node("ManifoldForecast", "NEAR",
             {{"timestamp_ms", 1'699'999'990'000},
              {"fault_line_a", R"(["a", "b", "c", "d"])"},
              {"pca_axis", R"(["x", "y", "z"])"},
              {"veto_count", 3},
              {"pc1_variance", 0.4567}});

  // The raw string starts with a line break so that the box can begin at the left margin; the "\n"
  // put before the report matches it. The comparison is exact, so the padding before each
  // right-hand border counts, and so does the missing line break after the last one.
  EXPECT_EQ("\n" + generate_mjr(graph.driver()), R"(
╔══════════════════════════════════════════════════════════════╗
║                   MORAL JUSTIFICATION REPORT                 ║
╠══════════════════════════════════════════════════════════════╣
║  Record ID  : R1                                             ║
║  Timestamp  : 2023-11-14 22:13 UTC                           ║
║  Author     : ORRIVANE_01                                    ║
║  Category   : Uncategorized                                  ║
╠══════════════════════════════════════════════════════════════╣
║                        MAXIM UNDER TEST                      ║
╠══════════════════════════════════════════════════════════════╣
║  When I am short of money I will borrow on a promise of    ║
║  self-serving repayment                                    ║
╠══════════════════════════════════════════════════════════════╣
║                            VERDICT                           ║
╠══════════════════════════════════════════════════════════════╣
║  Result     : HARD_VETO                                      ║
║  IE Score   : 0.8500                                      ║
║  IE Delta   : +0.2500                                      ║
║  Peak Strain: 0.0000                                      ║
║  Trigger    : IE_VETO_LIMIT                                  ║
║  Graph Hash : abc                                            ║
╠══════════════════════════════════════════════════════════════╣
║                       THRESHOLDS APPLIED                     ║
╠══════════════════════════════════════════════════════════════╣
║  IE Veto Limit  : 0.7                                       ║
║  IE Soft Limit  : —                                         ║
║  Delta Crit     : 1.0                                       ║
║  Peak Strain Max: —                                         ║
╠══════════════════════════════════════════════════════════════╣
║                 STRUCTURAL IMPACT BY DIMENSION               ║
╠══════════════════════════════════════════════════════════════╣
║  DESTROY    D                        Nobody is believed any more ║
║  ?          C                                                ║
║  STRENGTHEN B                                                ║
║  ODD        A                                                ║
╠══════════════════════════════════════════════════════════════╣
║              DISTRESS NODES (exceeded threshold)             ║
╠══════════════════════════════════════════════════════════════╣
║  ROOT_REASON                    Δ = -0.5000                   ║
║  ROOT_AGENCY                    Δ = +1.0000                   ║
╠══════════════════════════════════════════════════════════════╣
║                   RIGHTS DETAIL: ASYMMETRIC                  ║
╠══════════════════════════════════════════════════════════════╣
║  KS δ : 0.2500                                              ║
║  {'node': 'Run', 'score': -1.0}                            ║
╠══════════════════════════════════════════════════════════════╣
║                           CI FINDING                         ║
╠══════════════════════════════════════════════════════════════╣
║  (not recorded)                                            ║
╠══════════════════════════════════════════════════════════════╣
║                            COUNSEL                           ║
╠══════════════════════════════════════════════════════════════╣
║  Think again.                                              ║
╠══════════════════════════════════════════════════════════════╣
║                 DIALOGUE EXCERPT (last turns)                ║
╠══════════════════════════════════════════════════════════════╣
║  Person: why?                                              ║
║                                                            ║
║  Orrivane: because                                         ║
╠══════════════════════════════════════════════════════════════╣
║            STRUCTURAL FORECAST (at time of verdict)          ║
╠══════════════════════════════════════════════════════════════╣
║  Fragmentation Risk : STABLE                                ║
║  Fault Line A       : a, b, c                             ║
║  Fault Line B       : —                                   ║
║  Recurring Axis     : x, y                                ║
║  Past Vetoes        : 3                                     ║
║  PC1 Variance       : 45.7%                                ║
╚══════════════════════════════════════════════════════════════╝)");
}

TEST(JustificationReport, FindsTheRecordAndLeavesOutWhatItLacks) {
  const test::Graph graph;
  // An empty verdict counts as no verdict. This record keeps the latest timestamp of the judged
  // and unjudged points here, 99 against 5, and still must not be picked when no id is given.
  graph.node("ManifoldPoint", "UNJUDGED", {{"timestamp_ms", 99}, {"verdict", ""}});
  EXPECT_THAT(generate_mjr(graph.driver()), StartsWith("[MJR]: No verdict records found."));

  graph.node("ManifoldPoint", "UNDATED", {{"verdict", "APPROVED"}});
  // The three details are each unusable in another way: an object where the impacts are a list,
  // JSON that breaks off, and a rights verdict of COEXISTS with nothing more. Each costs the
  // report its own section and nothing else.
  graph.node("ManifoldPoint", "TRACE_1",
             {{"timestamp_ms", 5},
              {"verdict", "APPROVED"},
              {"formal_maxim", "I rest"},
              {"impact_detail", R"({"ROOT_REASON": -1})"},
              {"distress_detail", "{cut"},
              {"rights_detail", R"({"verdict": "COEXISTS"})"}});
  graph.node("ManifoldPoint", "FULL", {{"timestamp_ms", 5}, {"verdict", "APPROVED"}, {"maxim", "I rest"}});
  // Exactly 60,000 ms after the records stamped 5, which is already too late to count as their
  // forecast: the report on TRACE_1 must have no FORECAST section.
  graph.node("ManifoldForecast", "LATE", {{"timestamp_ms", 60'005}, {"bisection_risk", "CRITICAL"}});

  EXPECT_THAT(generate_mjr(graph.driver()), AllOf(HasSubstr(": FULL "), HasSubstr("I rest")));
  EXPECT_THAT(generate_mjr(graph.driver(), "TRACE_1"),
              AllOf(HasSubstr("I rest"), Not(HasSubstr("IMPACT")), Not(HasSubstr("DISTRESS")), Not(HasSubstr("RIGHTS")),
                    Not(HasSubstr("FORECAST"))));
  // The id is compared as a plain value. Its quote and its OR select nothing, although three
  // judged records are stored by now.
  EXPECT_THAT(generate_mjr(graph.driver(), "' OR true"), StartsWith("[MJR]: No verdict records found."));

  // With a forecast column gone the report is still written. The same call shows that a record
  // without a timestamp can be asked for by id and is dated at the start of the epoch.
  graph.break_column("ManifoldForecast", "pca_axis");
  EXPECT_THAT(generate_mjr(graph.driver(), "UNDATED"), HasSubstr("1970-01-01 00:00 UTC"));
  // A column of the record itself is another matter: the report gives way to an error text, which
  // is returned and not thrown. This has to stay the last step, since it spoils the reports that
  // the steps above rely on.
  graph.break_column("ManifoldPoint", "ie_score");
  EXPECT_THAT(generate_mjr(graph.driver()), StartsWith("[MJR ERROR]: "));
}

// In the first test a missing peak strain is printed as 0.0000. Here that number may appear
// nowhere, because a zero would read as a perfect score for a maxim that was never scored.
TEST(JustificationReport, GivesNoScoreToAMaximThatWasNotRated) {
  const test::Graph graph;
  graph.node("ManifoldPoint", "TRACE_2",
             {{"timestamp_ms", 5}, {"verdict", "TRANSDUCER_ERROR"}, {"formal_maxim", "I keep what I find"}});
  EXPECT_THAT(generate_mjr(graph.driver()),
              AllOf(HasSubstr("║  Result     : TRANSDUCER_ERROR                               ║\n"
                              "║  IE Score   : — (not rated)                                  ║\n"),
                    Not(HasSubstr("0.0000"))));
}

}  // namespace
}  // namespace orrivane
