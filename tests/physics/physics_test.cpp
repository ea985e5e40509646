#include <cmath>

#include <gmock/gmock.h>

#include "physics/incoherence.h"
#include "physics/rights.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

using enum Severity;
using testing::ElementsAre;

ImpactItem rated(std::string_view id, Severity severity) { return {std::string(id), impact_of(severity), severity}; }

TEST(Impacts, LooseEntriesLandInTheirSlots) {
  const ImpactList list = read_impact_list(Json::parse(R"([
      {"id": " root_justice ", "severity": " destroy "},
      {"id": "ROOT_REASON", "severity": "DESTROY", "impact": -1.3},
      {"id": "ROOT_FREEDOM", "severity": "DEGRADE"}, {"id": "ROOT_FREEDOM", "severity": "STRAIN", "impact": "much"},
      {"id": "BOUGH_CARE", "severity": "STRENGTHEN", "impact": null},
      {"id": "BOUGH_UNDERSTANDING", "impact": " -0.25 "},
      {"id": "ROOT_BEAUTY", "severity": "RUIN"}, {"id": "BRANCH_X", "severity": "DESTROY"}, {"severity": "DESTROY"}])"));
  EXPECT_EQ(impact_list_to_vector(list), (ImpactVector{0, -1, -0.2, 0, 0, 0, 0, -1.3, 0, 0, 0, 0, 0.5, 0, 0, -0.25}));
  EXPECT_THROW(read_impact_list(Json::array({"ROOT_JUSTICE"})), std::invalid_argument);
}

TEST(Impacts, ARatingIsWhatCouldBeReadOrNoneAtAll) {
  const std::vector<std::tuple<std::string, bool, std::size_t, std::size_t>> cases{
      // entries, rated, entries read, left out
      {"null", false, 0, 0},
      {"{}", false, 0, 0},
      {R"("DESTROY")", false, 0, 0},
      {"[]", true, 0, 0},
      {R"([{"id": "BOUGH_CARE", "severity": "RUIN"}, {"id": "BOUGH_CARE"}, "DESTROY", 3])", false, 0, 4},
      {R"([{"id": "BOUGH_CARE", "severity": " strain "}, {"id": "BOUGH_CARE", "severity": "RUIN"}])", true, 1, 1},
      {R"([{"id": "bough_care", "severity": "DESTROY"}, {"id": "ROOT_JUSTICE", "severity": "DESTROY"}])", false, 0, 2},
      {R"([{"id": "BOUGH_MASTERY", "impact": -1.0}, {"id": "BOUGH_CARE", "severity": "NEUTRAL"}])", true, 1, 1},
  };
  for (const auto& [entries, rated, read, left_out] : cases) {
    SCOPED_TRACE(entries);
    const Rating rating = read_rating(Json::parse(entries), BOUGH_RATINGS);
    EXPECT_EQ(rating.rated(), rated);
    EXPECT_EQ(rating.left_out(), left_out);
    if (rated) {
      EXPECT_EQ(rating.impacts().size(), read);
      EXPECT_EQ(rating.entries().size(), read);
    } else {
      EXPECT_THROW(rating.impacts(), std::logic_error) << "a missing rating is never an empty one";
    }
  }
  const Rating loose = read_rating(Json::parse(R"([{"id": " bough_care ", "impact": "-0.6"}, {"id": ""}])"));
  EXPECT_THAT(loose.impacts(), ElementsAre(ImpactItem{"BOUGH_CARE", -0.6, NEUTRAL, ""}))
      << "where any end and an impact will do, as for a stored verdict's list";
  EXPECT_EQ(loose.left_out(), 1);
}

TEST(Incoherence, TheWorstRatingPicksTheBand) {
  ImpactMap all_amplified;
  for (const std::string_view id : ROOT_IDS) all_amplified[id] = -0.78;
  const std::vector<std::tuple<ImpactMap, double, Verdict>> cases{
      {{}, 0.0, Verdict::APPROVED},
      {{{"ROOT_JUSTICE", -1.0}, {"ROOT_REASON", 0.5}}, 0.75, Verdict::HARD_VETO},
      {{{"ROOT_JUSTICE", -1.0}, {"ROOT_REASON", -1.0}, {"ROOT_CONNECTION", -0.6}}, 0.772857, Verdict::HARD_VETO},
      {{{"ROOT_JUSTICE", -1.3}, {"ROOT_REASON", -1.3}, {"ROOT_AGENCY", -1.3}}, 1.0, Verdict::HARD_VETO},
      {all_amplified, 0.663, Verdict::SOFT_FAIL},
      {{{"ROOT_BEAUTY", -0.4}}, 0.3, Verdict::APPROVED},
      {{{"total_ie", 1.0}}, 1.0, Verdict::HARD_VETO},
      {{{"total_ie", 1.0}, {"LEAF_X", -1.0}, {"ROOT_BEAUTY", -0.2}}, 0.15, Verdict::APPROVED},
  };
  for (const auto& [impacts, score, verdict] : cases) {
    SCOPED_TRACE(Json(impacts).dump());
    EXPECT_EQ(compute_executive_incoherence(impacts).score, score);
    EXPECT_EQ(verdict_of_score(score), verdict);
  }
  EXPECT_THROW(compute_executive_incoherence({{"ROOT_JUSTICE", NAN}}), std::invalid_argument);
  EXPECT_THROW(compute_executive_incoherence({{"total_ie", NAN}}), std::invalid_argument);
}

TEST(Incoherence, DistressSpreadsAlongTheManifold) {
  EXPECT_THAT(compute_executive_incoherence({{"ROOT_AGENCY", -0.6}}).cascade_distress,
              ElementsAre(Distress{"ROOT_AGENCY", 0.6}, Distress{"BOUGH_MASTERY", 0.27},
                          Distress{"ROOT_PRESERVATION", 0.255}, Distress{"ROOT_JUSTICE", 0.255}));
  EXPECT_THAT(compute_executive_incoherence({{"ROOT_BEAUTY", -0.2}, {"ROOT_REASON", 0.5}}).cascade_distress,
              ElementsAre(Distress{"ROOT_BEAUTY", 0.2}, Distress{"BOUGH_AESTHETICS", 0.09}));
}

TEST(Incoherence, AGraphsWeightsShapeTheDistressButNotTheScore) {
  const test::Graph graph;
  graph.node("BasalEnd", "ROOT_JUSTICE", {{"weight", -3.0}});
  const Incoherence result = compute_executive_incoherence({{"ROOT_JUSTICE", -1.0}}, &graph.driver());
  EXPECT_EQ(result.score, 0.75);
  EXPECT_THAT(result.cascade_distress, ElementsAre(Distress{"ROOT_JUSTICE", 0.1}, Distress{"BOUGH_POLITEIA", 0.045}));
}

const AgentFurthers ANN_AND_BO{
    {"ann", {{"clinic", {{"BOUGH_CARE", 0.8}}}}},
    {"bo", {{"shop", {{"BOUGH_CARE", 0.5}, {"BOUGH_MASTERY", 0.5}}}}},
    {"idle", {{"nothing", {{"BOUGH_CARE", 0.0}}}}},
};
const AgentFurthers ANN_ALONE{*ANN_AND_BO.begin()};

TEST(Rights, TheGapBetweenAgentsDecides) {
  const std::vector<std::tuple<ImpactList, AgentFurthers, double, Verdict>> cases{
      {{rated("BOUGH_CARE", STRAIN)}, ANN_AND_BO, 0.1, Verdict::COEXISTS},
      {{rated("BOUGH_CARE", DEGRADE), rated("BOUGH_MASTERY", DEGRADE)}, ANN_AND_BO, 0.0, Verdict::COEXISTS},
      {{rated("BOUGH_CARE", DESTROY), rated("BOUGH_CARE", DEGRADE)}, ANN_AND_BO, 0.3, Verdict::ASYMMETRIC},
      {{rated("BOUGH_MASTERY", DESTROY), rated("BOUGH_CARE", STRENGTHEN)}, ANN_AND_BO, 0.5, Verdict::ASYMMETRIC},
      {{rated("BOUGH_CARE", DEGRADE)}, ANN_ALONE, 0.6, Verdict::DISPROPORTIONATE},
      {{rated("BOUGH_CARE", DESTROY)}, {}, 0.0, Verdict::COEXISTS},
  };
  for (const auto& [impacts, agents, delta, verdict] : cases) {
    SCOPED_TRACE(Json(impacts).dump());
    const RightsResult result = _verdict_from_agent_furthers(impacts, agents);
    EXPECT_EQ(result.ks_delta, delta);
    EXPECT_EQ(result.verdict, verdict);
    EXPECT_EQ(std::signbit(result.rights_score), delta > 0.0);
  }
}

TEST(Rights, AnAgentWithEveryEdgeDestroyedIsExcluded) {
  EXPECT_EQ(Json(_verdict_from_agent_furthers({rated("BOUGH_CARE", DESTROY)}, ANN_AND_BO)), Json::parse(R"({
      "verdict": "STRUCTURAL_EXCLUSION", "iis_found": true,
      "iis_sets": [{"agent": "ann", "blocking_edges": [["clinic", "BOUGH_CARE", 0.8]], "total_paths": 1}],
      "affected_agents": ["ann"], "ks_delta": 1.0, "ks_fractions": {"ann": 0.0, "bo": 0.5},
      "conflicts": [{"node": "clinic", "contributor": "ann", "score": -1.0}],
      "rights_score": -1.0, "coverage_flags": {}})"));
}

TEST(Rights, PeersBearTheirOwnAssessmentsAndHaveNoProposer) {
  const auto distance = [](const AgentFurthers& agents, Severity severity) {
    return Json(_compute_collective_ks_distance({{"ann", {rated("BOUGH_CARE", severity)}}}, agents,
                                                _compute_org_ideal_points(agents)));
  };
  EXPECT_EQ(distance(ANN_AND_BO, DEGRADE).dump(), R"({"delta":0.6,"fractions":{"ann":0.4,"bo":1.0}})");
  EXPECT_EQ(distance(ANN_ALONE, DEGRADE).at("delta"), 0.0);
  EXPECT_EQ(distance(ANN_ALONE, DESTROY).at("delta"), 1.0);
}

TEST(Coverage, OutliersNeedFourParticipants) {
  const auto flags = [](const OrderedMap<int>& totals) { return Json(_flag_coverage_outliers(totals)).dump(); };
  EXPECT_EQ(flags({{"a", 1}, {"b", 1}, {"c", 90}}), "{}");
  EXPECT_EQ(flags({{"a", 7}, {"b", 7}, {"c", 7}, {"d", 7}, {"e", 7}, {"f", 7}}), "{}");
  EXPECT_EQ(flags({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 9}}), R"({"d":"HIGH"})");
  EXPECT_EQ(flags({{"a", 0}, {"b", 9}, {"c", 9}, {"d", 9}}), R"({"a":"LOW"})");
}

}  // namespace
}  // namespace orrivane
