/*
 * Tests three analyses that read or write the graph: the gaps found from recorded strain, the
 * stored forecast and the morning brief. Each test builds its own graph, calls the analysis with
 * the graph's driver and checks the result. Where a failure is reported on the console and not
 * thrown, the printed text is checked too.
 */
#include <gmock/gmock.h>

#include "engine/audit/forecast.h"
#include "engine/audit/graph_gaps.h"
#include "engine/audit/morning_brief.h"
#include "engine/briefs/situation_brief.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The time serves as both id and timestamp, so each pulse in a graph needs its own. The strain is
// passed as raw text, which lets a test store something that is not JSON.
void pulse(const test::Graph& graph, int time, std::string_view strain, Params props = {}) {
  props["timestamp_ms"] = time;
  props["pillar_strain"] = strain;
  graph.node("MetabolicPulse", std::to_string(time), props);
}

TEST(GraphGaps, AreTheStrainedBoughsThatLackStructureMostSevereFirst) {
  const test::Graph graph;
  graph.branch("B1", "Craft", "BOUGH_MASTERY");
  graph.branch("B2", "Health", "BOUGH_VITALITY");
  graph.leaf("L1", "Running", "B2");
  // A strain of 0.08 counts, even written as text, while 0.0799 in the next pulse does not.
  // BOUGH_VITALITY is the most strained but has a branch with a leaf, so it is no gap.
  pulse(graph, 9, R"({"BOUGH_MASTERY": 0.18, "BOUGH_POLITEIA": 0.3, "BOUGH_CARE": "0.08", "BOUGH_VITALITY": 0.9})");
  pulse(graph, 8, R"({"BOUGH_POLITEIA": null, "BOUGH_DIALECTIC": 0.0799, "ROOT_JUSTICE": 1})");
  // Unreadable text costs only this pulse. The next two are left out for their verdict and their
  // invalidated mark, so their boughs never show up.
  pulse(graph, 7, "broken");
  pulse(graph, 6, R"({"BOUGH_CHARACTER": 1})", {{"verdict", "MAINTENANCE"}});
  pulse(graph, 5, R"({"BOUGH_AESTHETICS": 1})", {{"invalidated", true}});

  EXPECT_THAT(compute_graph_gaps(&graph.driver()),
              ElementsAre(FieldsAre("BOUGH_POLITEIA", "Politeia", 1, GapStrain::MODERATE, 0, 0),
                          FieldsAre("BOUGH_CARE", "Care", 1, GapStrain::MODERATE, 0, 0),
                          FieldsAre("BOUGH_MASTERY", "Mastery", 2, GapStrain::ELEVATED, 1, 0)));

  // Valid JSON that is not an object makes the whole computation fail: the result is empty and an
  // error is printed.
  pulse(graph, 4, "[1]");
  EXPECT_THAT(compute_graph_gaps(&graph.driver()), IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("[GAP DETECTION ERROR]: "));
}

TEST(Forecast, FillsInTheMissingSummaryAndKeepsNamesIntact) {
  const test::Graph graph;
  // With neither summary given, nothing is written.
  write_manifold_forecast(graph.driver(), std::nullopt, std::nullopt, "SOFT_FAIL");
  EXPECT_EQ(graph.count("(:ManifoldForecast)"), 0);

  test::sandbox().clock.freeze_at(5000);
  write_manifold_forecast(graph.driver(), std::nullopt, VetoAxis{{{"Care, \"deep\"", 0.7}, {"Work", 0.1}}, 0.6, 3},
                          "MERGE 'this'", Track::ORGANIZATION);
  const KuzuResult stored = graph.conn().execute(R"(
      MATCH (f:ManifoldForecast) RETURN size(f.id) AS id, f.timestamp_ms AS at, f.verdict_context AS context,
      f.bisection_risk AS risk, f.fault_line_a AS side, f.pca_axis AS axis, f.veto_count AS vetoes,
      f.orrivane_mode AS mode)");
  // The absent split is stored as STABLE with an empty side. The axis is kept as JSON text, so the
  // comma and quotes inside a name survive. Of the id only the length is compared.
  EXPECT_EQ(Json(stored.data()), Json::parse(R"([{"id": 21, "at": 5000, "context": "MERGE 'this'", "risk": "STABLE",
      "side": "[]", "axis": "[\"Care, \\\"deep\\\"\", \"Work\"]", "vetoes": 3, "mode": "organization"}])"));

  // A failed write is printed, not thrown, and the earlier forecast remains the only one.
  graph.break_column("ManifoldForecast", "fiedler_val");
  write_manifold_forecast(graph.driver(), FiedlerSplit{}, std::nullopt, "SOFT_FAIL");
  EXPECT_EQ(graph.count("(:ManifoldForecast)"), 1);
  EXPECT_THAT(test::printed(), HasSubstr("[FORECAST WRITE ERROR]: "));
}

TEST(MorningBrief, IsShownOnlyWhenTheGraphIsNotSimplyStable) {
  const test::Graph graph;
  graph.leaf("L1", "Work", "BOUGH_MASTERY");
  graph.edge("L1", "HINDERS", "BOUGH_CARE", {{"weight", 0.01}});
  // Confirms that a brief exists and calls the graph stable; otherwise the missing morning brief
  // below could merely mean that there was nothing to report.
  ASSERT_THAT(generate_graph_situation_brief(&graph.driver()).value_or(""), HasSubstr("The graph is stable."));
  EXPECT_EQ(generate_morning_brief(graph.driver()), std::nullopt);

  graph.edge("L1", "STRAINS", "BOUGH_CARE", {{"weight", 1.0}});
  EXPECT_THAT(generate_morning_brief(graph.driver()).value_or(""), HasSubstr("under moderate strain"));
}

}  // namespace
}  // namespace orrivane
