/*
 * Fills small graphs, runs the reporting functions over them and compares the printed text with
 * what is expected, in full where the layout matters. The perspective tests pass ready-made values
 * and read the console through `test::printed()`, while the graph tests send their reports to the
 * fixture's `out`. Nodes and edges have to be in place before a report is taken, and several tests
 * add more of them between two reports to see what changes. Colour codes are stripped for the
 * layout checks and kept where the colour itself is checked.
 */
#include <sstream>

#include <gmock/gmock.h>

#include "physics/rights.h"
#include "support/ansi.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "vantage_engine/ends_display.h"
#include "vantage_engine/perspective.h"
#include "vantage_engine/registry.h"
#include "vantage_engine/registry_display.h"
#include "vantage_engine/tension_display.h"

namespace orrivane {
namespace {

using namespace testing;

// `full` must not exceed `all`: the subtraction is unsigned and would wrap round to a huge count.
std::string cells(std::size_t full, std::size_t all) { return text::repeat("█", full) + text::repeat("░", all - full); }

class Reports : public Test {
 protected:
  // Swaps a fresh stream into `out`, so the next report in the same test is compared by itself. A
  // check on colours has to read `out.str()` before this call empties it.
  std::string plain() { return ansi::strip(std::exchange(out, {}).str()); }

  // Declared before `driver`, which is a reference into it and is bound in declaration order.
  test::Graph graph;
  KuzuDriver& driver = graph.driver();
  std::ostringstream out;
};

TEST(Perspective, TheDistanceFormShowsWhatEachAgentKeepsLeastFirst) {
  // Given out of order so that the sorting shows. The share of 1.3 must be capped at 100.0%, 0.25
  // fills 2 of 10 cells, and "é" checks that names are padded by characters and not by bytes.
  const RightsResult rights{.ks_delta = 0.123456, .ks_fractions = {{"ann", 1.3}, {"night_staff", 0.25}, {"é", 0.7}}};
  EXPECT_EQ(post_verdict_analysis("bo", "ASYMMETRIC", 0.9, rights), 0.1235);
  const std::string rule = text::repeat("─", 54);
  EXPECT_EQ(ansi::strip(test::printed()),
            fmt::format("\n{0}\n  PERSPECTIVAL ANALYSIS — DOCTRINE OF RIGHT\n{0}\n  Proposer:  bo\n"
                        "  Verdict:   Asymmetric Burden\n  KS distance (δ): 0.1235\n\n  Freedom retained per agent:\n"
                        "    night staff             {1}  25.0%\n    é                       {2}  70.0%\n"
                        "    ann                     {3}  100.0%\n{0}\n\n",
                        rule, cells(2, 10), cells(7, 10), cells(10, 10)));
  EXPECT_THAT(test::printed(), HasSubstr(ansi::styled(ansi::GREEN, cells(7, 10))));
  // Without a distance or fractions the result is 0.0, and the 0.9 that was passed in is not
  // handed back instead.
  EXPECT_EQ(post_verdict_analysis("bo", "COEXISTS", 0.9, RightsResult{}), 0.0);
}

TEST(Perspective, WithoutADistanceItMapsTheCollisions) {
  // A's scores are averaged with their signs before the sign is dropped: (-1.0 + 0.2) / 2 = -0.4,
  // which gives 0.4. B's score is a number inside a string, the entry without a contributor goes
  // to "Unknown", and C's 0.001 is too small to be listed.
  const Json rights =
      Json::parse(R"({"conflicts": [{"contributor": "A", "score": -1.0}, {"contributor": "A", "score": 0.2},
      {"contributor": "B", "score": "-0.6"}, {"score": -0.2}, {"contributor": "C", "score": -0.001}]})");
  EXPECT_EQ(Json(get_perspectival_breakdown(rights)), (Json{{"B", 0.6}, {"A", 0.4}, {"Unknown", 0.2}}));
  // The figures fit a blend of 0.6 × the score passed in and 0.4 × the mean collision: the mean of
  // 0.6, 0.4 and 0.2 is 0.4, so 0.3 + 0.16 = 0.46. With no collisions, 0.3 is left.
  EXPECT_EQ(post_verdict_analysis("bo", "UNVERIFIED", 0.5, rights), 0.46);
  EXPECT_THAT(test::printed(), HasSubstr(ansi::styled(ansi::YELLOW, cells(10, 10)) + "  0.6000  ← highest tension\n"));
  EXPECT_EQ(post_verdict_analysis("bo", "UNVERIFIED", 0.5, Json::object()), 0.3);
}

TEST_F(Reports, TheStampGoesOnTheNamedRecordOnly) {
  graph.node("ManifoldPoint", "mine", {{"timestamp_ms", 1}});
  graph.node("ManifoldPoint", "theirs", {{"timestamp_ms", 2}, {"contributor", "ann"}});
  _stamp_manifoldpoint(driver, "mine", "bo", 0.25);
  // An empty id must match no record; otherwise "cy" and 0.5 would show up in the rows below.
  _stamp_manifoldpoint(driver, "", "cy", 0.5);
  // The newer record comes first, so the untouched one of ann's leads although it was created
  // second.
  EXPECT_THAT(get_maxim_registry(driver),
              ElementsAre(FieldsAre(_, _, _, 0.0, "ann", 2, ""), FieldsAre(_, _, _, 0.25, "bo", 1, "{}")));
}

TEST_F(Reports, EndsAreGroupedWithTheirStrongestLeavesFirst) {
  // The description is one character longer than the 55 that are shown, and each "é" takes two
  // bytes, so a cut by bytes would give a different text. The concern flag is what prints the ◆.
  graph.leaf("visits", "Visits", "BOUGH_CARE", 0.9,
             {{"contributor", "bo"}, {"desc_text", text::repeat("é", 56)}, {"concern", true}});
  // The same leaf now serves two ends, with a weight of its own for each: 0.90 under Care and 0.30
  // under Root Justice. The header still counts it once.
  graph.edge("visits", "FURTHERS", "ROOT_JUSTICE", {{"weight", 0.3}});
  graph.node("Project", "nameless");
  // With neither a name nor a weight, this project is listed as "Unnamed" with 0.00, after the
  // stronger leaf.
  graph.edge("nameless", "FURTHERS", "BOUGH_CARE");
  display_ends_report(out, get_ends_report(driver), true);
  EXPECT_EQ(plain(),
            fmt::format("\n{0}\n  GRAPH ENDS REPORT\n{0}\n  Project nodes in graph: 2\n\n  ▲ PILLARS\n\n"
                        "    Care  (2 nodes)\n      [bo] Visits ◆  w=0.90  {1}…\n      Unnamed  w=0.00\n\n"
                        "  ▽ FOUNDATIONS\n\n    Root Justice  (1 node)\n      [bo] Visits ◆  w=0.30  {1}…\n\n{0}\n\n",
                        text::repeat("═", 60), text::repeat("é", 55)));

  // Six leaves of one name count as 1 in the header, yet the list treats them singly: five lines
  // and "1 more".
  for (const char* id : {"a", "b", "c", "d", "e", "f"})
    graph.leaf(id, "Same", "BOUGH_CARE", 0.5, {{"contributor", "cy"}});
  display_ends_report(out, get_ends_report(driver, "cy"));
  EXPECT_THAT(plain(), AllOf(HasSubstr("graph: 1\n"), HasSubstr("      Same  w=0.50  Same\n      ...and 1 more\n"),
                             Not(HasSubstr("FOUNDATIONS"))));
}

TEST_F(Reports, ALeafUnderABranchIsListedOnceUnderTheBoughOfItsBranch) {
  graph.branch("family", "Family", "BOUGH_CARE");
  graph.branch("kin", "Kin", "BOUGH_CARE");
  // Three routes lead from this leaf to Care, with weights 0.4, 0.6 and 0.5. It must appear once,
  // with the strongest, and the branches themselves are not counted as projects.
  graph.leaf("calls", "Calls", "family", 0.4);
  graph.edge("calls", "FURTHERS", "kin", {{"weight", 0.6}});
  graph.edge("calls", "FURTHERS", "BOUGH_CARE", {{"weight", 0.5}});
  graph.leaf("visits", "Visits", "BOUGH_AESTHETICS", 0.9);
  display_ends_report(out, get_ends_report(driver));
  EXPECT_THAT(plain(), HasSubstr("graph: 2\n\n  ▲ PILLARS\n\n    Aesthetics  (1 node)\n      Visits  w=0.90  Visits\n\n"
                                 "    Care  (1 node)\n      Calls  w=0.60  Calls\n\n"));
}

TEST_F(Reports, TensionsAreSummedByPairByEndAndByPath) {
  graph.leaf("b", "Audit", "ROOT_JUSTICE", 0.8, {{"contributor", "beta"}});
  graph.leaf("a", "", "BOUGH_CARE", 0.3, {{"contributor", "alpha"}, {"name", nullptr}});
  graph.leaf("own", "Own", "BOUGH_CARE", 0.3, {{"contributor", "beta"}});
  graph.leaf("nobodys", "Nobody's", "BOUGH_CARE", 0.3, {{"contributor", ""}});
  // A tension scores the edge's weight times the weight of the end that the hindered leaf serves:
  // 0.5 × 0.8 = 0.4 here, and 1.0 × 0.3 = 0.3 for the edge back. Both directions add up to 0.7 for
  // the one pair.
  graph.edge("a", "HINDERS", "b", {{"weight", 0.5}});
  // The edges to "own" and "nobodys" must not count, since one stays within beta and the other has
  // no contributor to collide with.
  for (const char* hindered : {"a", "own", "nobodys"}) graph.edge("b", "HINDERS", hindered, {{"weight", 1.0}});

  display_tension_report(out, get_tension_report(driver));
  // Bars are scaled to the largest value in their section: 0.3 / 0.4 × 12 = 9 cells.
  EXPECT_THAT(out.str(), HasSubstr(ansi::styled(ansi::RESET, cells(9, 12)) + "  0.3000"));
  // The last argument is empty; a field such as {3:30} just prints that many spaces to fill the
  // column.
  EXPECT_EQ(
      plain(),
      fmt::format(
          "\n{0}\n  ON-DEMAND TENSION REPORT\n{0}\n  HINDERS edges active: 2\n  Total graph tension:  0.7000\n"
          "\n  Stakeholder collision pairs:\n    alpha ↔ beta{3:30}  {1}  0.7000\n"
          "\n  Pillar stress (suppressed ends):\n    ▽ Root Justice{3:16}  {1}  0.4000\n"
          "    ▲ Care{3:24}  {2}  0.3000\n\n  Highest-tension conflict pairs (top 2):\n"
          "    [1] Unnamed (alpha)\n        ↳ suppresses Audit (beta)\n           via Root Justice  score=0.4000\n"
          "    [2] Audit (beta)\n        ↳ suppresses Unnamed (alpha)\n           via Care  score=0.3000\n\n{0}\n\n",
          text::repeat("═", 60), cells(12, 12), cells(9, 12), ""));
}

TEST_F(Reports, TheRegistryListsEachTestOnce) {
  // `column` selects where the maxim is stored, because the registry has to read it from either
  // "formal_maxim" or "maxim".
  const auto point = [&](std::string_view id, int time, const char* column, const char* maxim, const char* verdict) {
    graph.node("ManifoldPoint", id,
               {{"timestamp_ms", time}, {column, maxim}, {"verdict", verdict}, {"status", verdict}});
  };
  point("TRACE_1", 0, "formal_maxim", "Over HTTP", "HARD_VETO");
  point("TRACE_2", 60'000, "formal_maxim", "In the terminal", "COEXISTS");
  // Same maxim and time as TRACE_2, so the two must merge into one entry that takes its proposer
  // and Persp.IE from the stamp on this record.
  point("record", 60'000, "maxim", "In the terminal", "COEXISTS");
  _stamp_manifoldpoint(driver, "record", "bo", 0.25);

  display_registry(out, driver, "");
  // One minute after the epoch, formatted in local time so that the expected text holds in any
  // time zone. The entry with time 0 prints no date.
  const std::string date = clock::format_local("%Y-%m-%d %H:%M", clock::Time(std::chrono::minutes(1)));
  EXPECT_EQ(
      plain(),
      fmt::format("\n{0}\n  MAXIM REGISTRY — DOCTRINE OF RIGHT\n{0}\n\n  [01] In the terminal\n"
                  "       Verdict: COEXISTS                  IE: 0.0000  Persp.IE: 0.2500  Proposer: bo  ({1})\n"
                  "\n  [02] Over HTTP\n"
                  "       Verdict: Contrary to Right         IE: 0.0000  Persp.IE: 0.0000  Proposer: —\n\n{0}\n\n",
                  text::repeat("═", 70), date));
  // The third argument decides the view: an empty tag lists everyone, a tag filters by proposer,
  // and leaving it out gives the personal history without proposers.
  display_registry(out, driver, "bo");
  EXPECT_THAT(plain(), AllOf(HasSubstr("RIGHT [bo]\n"), HasSubstr("terminal"), Not(HasSubstr("HTTP"))));
  point("TRACE_3", 120'000, "formal_maxim", "Unrated", "TRANSDUCER_ERROR");
  display_registry(out, driver);
  // An unrated test is not printed in the colour of a verdict that passed.
  EXPECT_THAT(out.str(), AllOf(HasSubstr(fmt::format("{}TRANSDUCER_ERROR", ansi::DIM)),
                               Not(HasSubstr(fmt::format("{}TRANSDUCER_ERROR", ansi::GREEN)))));
  EXPECT_THAT(plain(), AllOf(HasSubstr("PERSONAL HISTORY\n"), Not(HasSubstr("Proposer")),
                             HasSubstr("Verdict: TRANSDUCER_ERROR          IE: —       (")));
}

TEST_F(Reports, AFailedReadIsPrintedAndGivesTheEmptyReport) {
  // One broken column on each node type is enough: the ends and tension reports both fail on the
  // first, the registry on the second.
  graph.break_column("Project", "contributor");
  graph.break_column("ManifoldPoint", "maxim");
  display_ends_report(out, get_ends_report(driver));
  display_tension_report(out, get_tension_report(driver));
  display_registry(out, driver);
  EXPECT_THAT(plain(), AllOf(HasSubstr("No project nodes found."), HasSubstr("No cross-stakeholder tensions detected."),
                             HasSubstr("═\n  No maxims recorded yet.\n═")));
  // The errors go to the console and not into `out`, so the report itself stays well formed.
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[ENDS QUERY ERROR]: "), HasSubstr("[TENSION QUERY ERROR]: "),
                                     HasSubstr("[REGISTRY ERROR]: ")));
}

}  // namespace
}  // namespace orrivane
