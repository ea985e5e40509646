/*
 * Writes verdicts, pulses and edges into a test graph and checks the strain figures computed from
 * them. The clock stands still, so ages and time stamps are exact and the expected values can be
 * worked out by hand. The upkeep tests at the end repair and reseed the graph and check that
 * existing data survives. Several tests build on the records they wrote before, so the order of
 * their steps matters.
 */
#include "engine/core/measures.h"

#include <cmath>

#include <gmock/gmock.h>

#include "engine/core/manifold_upkeep.h"
#include "engine/core/pulse.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

constexpr std::int64_t NOW = 1'700'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

// The clock is frozen at NOW before a test body runs, so a record's age is just NOW minus its time
// stamp.
class Measures : public testing::Test {
 protected:
  Measures() { test::sandbox().clock.freeze_at(NOW); }

  // The time stamp is also the node's id, so a second verdict at the same time takes the place of
  // the first.
  void verdict(std::string_view code, double score, std::int64_t time) const {
    graph.node("ManifoldPoint", std::to_string(time), {{"verdict", code}, {"ie_score", score}, {"timestamp_ms", time}});
  }

  // Has to be declared before driver, which refers into it; members are initialized in the order
  // of their declaration.
  const test::Graph graph;
  KuzuDriver& driver = graph.driver();
};

TEST_F(Measures, FailuresCountByDutyAndFadeWithAge) {
  verdict("APPROVED", 0.2, NOW - 1);
  // An approval adds nothing, whatever its score.
  EXPECT_EQ(calculate_system_ie(driver), 0.0);
  verdict("HARD_VETO", 1.0, NOW - 100 * DAY);
  // A fresh veto adds 0.05 at a score of 0.8 and so 0.0625 at 1.0. After a hundred days 0.023 of
  // that is left.
  EXPECT_EQ(calculate_system_ie(driver), 0.023);
  // The pulse gets the frozen time NOW. It adds 0.025, half of what a veto with the same score
  // adds.
  log_metabolic_pulse(driver, 0.8, {.verdict = "SOFT_FAIL"});
  EXPECT_EQ(calculate_system_ie(driver), 0.048);
  // Same time stamp as the pulse, whose 0.025 gives way to 0.05: 0.023 + 0.05 = 0.073. Counting
  // both would give 0.098.
  verdict("HARD_VETO", 0.8, NOW);
  EXPECT_EQ(calculate_system_ie(driver), 0.073) << "a verdict replaces the pulse of its time stamp";

  // Twenty soft fails at 0.0125 each make 0.25. The older verdicts and the first five of these
  // drop out of the count.
  for (int index = 1; index <= 25; ++index) verdict("SOFT_FAIL", 0.4, NOW + index);
  EXPECT_EQ(calculate_system_ie(driver), 0.25) << "only the twenty newest count";
  // The vetoes overwrite the soft fails up to NOW + 20. Of the twenty newest, fifteen are now
  // vetoes and five are soft fails: 15 × 0.0625 + 5 × 0.0125 = 1.0.
  for (int index = 1; index <= 20; ++index) verdict("HARD_VETO", 1.0, NOW + index);
  EXPECT_EQ(calculate_system_ie(driver), 1.0);
}

TEST_F(Measures, EachFailedTestWeighsOnceWhateverItLeftBehind) {
  // What a test leaves, in the order in which it is written: its trace, a pulse, a full record.
  const std::tuple<const char*, std::vector<std::string_view>, int> CASES[] = {
      {"a direct test in the terminal", {"trace"}, 1},
      {"a test in the service", {"trace", "pulse"}, 1},
      {"a dialogue in the terminal", {"trace", "pulse", "record"}, 1},
      {"the same maxim tested twice", {"trace", "pulse", "trace", "pulse"}, 2},
      {"a pulse whose trace was never written", {"pulse"}, 1},
  };
  for (const auto& [name, written, tests] : CASES) {
    // Each case starts without records, since leftovers of the one before would count as further
    // tests.
    for (const char* table : {"ManifoldPoint", "MetabolicPulse"})
      graph.conn().execute(fmt::format("MATCH (n:{}) DETACH DELETE n", table));
    std::int64_t time = NOW - 10;
    for (const std::string_view kind : written) {
      // Each record is one millisecond younger than the one before, so a trace and its pulse don't
      // share a time stamp and have to be matched in another way.
      const Params failure{{"verdict", "HARD_VETO"}, {"ie_score", 0.8}, {"timestamp_ms", ++time}};
      if (kind == "pulse") {
        graph.node("MetabolicPulse", fmt::format("PULSE_{}", time), failure);
      } else {
        // Traces and full records share a table and differ here by the prefix of their id.
        graph.node("ManifoldPoint", fmt::format("{}_{}", kind == "trace" ? "TRACE" : "RECORD", time), failure);
      }
    }
    EXPECT_EQ(calculate_system_ie(driver), 0.05 * tests) << name;
  }
}

TEST_F(Measures, AShadowScoreCountsOneSessionsEdges) {
  graph.leaf("A", "A", "BOUGH_CARE");
  for (const auto* end : {"ROOT_JUSTICE", "BOUGH_CARE"}) graph.edge(end, "HINDERED_BY", "A", {{"session_id", "s1"}});
  // The two ends weigh 1.0 and 0.85, and their sum is divided by 15. The quotient isn't rounded,
  // so the comparison allows for floating-point error.
  EXPECT_DOUBLE_EQ(calculate_system_ie(driver, "s1"), 1.85 / 15);
  EXPECT_EQ(calculate_system_ie(driver, "s2"), 0.0);
}

TEST_F(Measures, EachTrackCountsItsOwnEdges) {
  EXPECT_EQ(calculate_widerstreit(driver), 0.0);
  for (const auto* leaf : {"A", "B", "C"}) {
    graph.leaf(leaf, leaf, "BOUGH_CARE");
    graph.edge(leaf, "HINDERS", "ROOT_REASON");
  }
  graph.edge("A", "STRAINS", "ROOT_REASON");
  graph.edge("B", "STRAINS", "ROOT_REASON");
  graph.edge("A", "STRAINS", "BOUGH_CARE");
  // B is a leaf and not a basal end, so this edge shows up in none of the figures below.
  graph.edge("A", "HINDERS", "B");
  graph.node("Entity", "E");
  graph.edge("E", "HINDERS", "ROOT_JUSTICE");

  // Three HINDERS and two STRAINS edges give ROOT_REASON 5 / 15, and one STRAINS edge gives
  // BOUGH_CARE 0.85 / 15. The entity's edge is left out here.
  EXPECT_EQ(json::compact(calculate_pillar_strain(driver)), R"({"ROOT_REASON":0.3333,"BOUGH_CARE":0.0567})");
  // Here the STRAINS edges are left out and the entity's edge counts: 3 / 15 and 1 / 15.
  EXPECT_EQ(json::compact(calculate_pillar_strain(driver, Track::ORGANIZATION)),
            R"({"ROOT_REASON":0.2,"ROOT_JUSTICE":0.0667})");
  // 4 / 15, from the four HINDERS edges that reach a basal end.
  EXPECT_EQ(calculate_widerstreit(driver), 0.2667);

  // A graph that can't be read measures as no graph at all, not as an empty one: each says why, in the store's words.
  graph.break_column("BasalEnd", "weight");
  graph.break_column("MetabolicPulse", "verdict");
  // A measure that returns normally gives false, and so does an error whose text names neither
  // broken column.
  const auto fails_with_the_store = [](const auto& measure) {
    try {
      measure();
      return false;
    } catch (const GraphError& error) {
      return text::contains(error.what(), "weight") || text::contains(error.what(), "verdict");
    }
  };
  EXPECT_TRUE(fails_with_the_store([&] { return calculate_pillar_strain(driver); }));
  EXPECT_TRUE(fails_with_the_store([&] { return calculate_pillar_strain(driver, Track::ORGANIZATION); }));
  EXPECT_TRUE(fails_with_the_store([&] { return calculate_widerstreit(driver); }));
  EXPECT_TRUE(fails_with_the_store([&] { return calculate_system_ie(driver, "s1"); }));
  EXPECT_TRUE(fails_with_the_store([&] { return calculate_system_ie(driver); }));
}

TEST_F(Measures, APulseReadsBackAsWritten) {
  // A quote, a backslash, a line break and brackets would come back altered if the text were
  // escaped wrongly on its way into the store.
  const std::string maxim = "I won't \\' lie\n[ever]";
  log_metabolic_pulse(driver, 0.25);
  log_metabolic_pulse(driver, 0.45,
                      {"SOFT_FAIL",
                       {{"zoë", 1.0}, {"ann", 1e-05}},
                       maxim,
                       "bo",
                       {"BOUGH_CARE"},
                       {{"ROOT_JUSTICE", -0.6}},
                       true,
                       "AUDIT"});
  // Sorting by score puts the bare pulse, 0.25, first. The conditions also check the defaults: a
  // pulse that lacked one of them would be missing from the result.
  const Json pulses = driver.conn()
                          .execute(R"(
      MATCH (p:MetabolicPulse) WHERE p.node_count = 0 AND NOT p.invalidated AND NOT p.owned
      RETURN [p.verdict, p.pillar_strain, p.maxim_text, p.contributor, p.attributed_end_ids, p.argument_audit] AS texts,
             p.impact_vector AS vector, p.iis_found AS iis, p.timestamp_ms AS ts ORDER BY p.ie_score)")
                          .data();
  ASSERT_EQ(pulses.size(), 2);
  // Fields that weren't given are stored as empty texts or empty JSON, not as null.
  EXPECT_EQ(pulses[0]["texts"], Json::array({"", "{}", "", "", "[]", ""}));
  EXPECT_EQ(pulses[1]["texts"], Json::array({"SOFT_FAIL", R"({"zo\u00eb": 1.0, "ann": 1e-05})", maxim, "bo",
                                             R"(["BOUGH_CARE"])", "AUDIT"}));
  // One slot for each of the 16 basal ends in a fixed order, with ROOT_JUSTICE second. Ends
  // without an impact hold 0.0.
  EXPECT_EQ(pulses[1]["vector"], "[0.0, -0.6, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]");
  EXPECT_EQ(pulses[1]["iis"], true);
  EXPECT_EQ(pulses[1]["ts"], NOW);

  EXPECT_THROW(log_metabolic_pulse(driver, NAN), std::invalid_argument);
  // The rejected score left no pulse behind.
  EXPECT_EQ(graph.count("(:MetabolicPulse)"), 2);
}

TEST(ManifoldUpkeep, AMissingEndIsRestored) {
  const test::Graph graph;
  graph.conn().execute("MATCH (b:BasalEnd {id: 'BOUGH_CARE'}) DETACH DELETE b");
  synchronize_manifold_ends(graph.driver());
  // Taking the output here empties the console, so the exact match below sees the second run
  // alone.
  EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("[REPAIR]"));
  synchronize_manifold_ends(graph.driver());
  EXPECT_EQ(test::printed(), "[SYNC COMPLETE] All 16 Basal Ends are verified and online.\n");
}

TEST(ManifoldUpkeep, SeedingAgainKeepsWhatThePersonChanged) {
  const test::Graph graph;
  seed_universal_ends(graph.driver());
  // Reuses the id of a seeded project, so this changes that project and adds no other.
  graph.node("Project", "PROJ_ORDER_BASE", {{"status", "COMPLETED"}, {"name", "Tidy up"}});
  graph.edge("PROJ_ORDER_BASE", "FURTHERS", "BOUGH_CARE", {{"weight", 0.25}});
  seed_universal_ends(graph.driver());

  EXPECT_EQ(graph.count("(:Project {status: 'COMPLETED', name: 'Tidy up'})-[:FURTHERS {weight: 0.25}]->()"), 1);
  // Still three edges after two seedings and one changed weight, so none was doubled.
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->()"), 3);
  // The pattern pairs every resource with every entity, so a count of 1 means exactly one of each.
  EXPECT_EQ(graph.count("(:Resource), (:Entity)"), 1);
}

}  // namespace
}  // namespace orrivane
