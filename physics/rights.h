#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "physics/impact.h"
#include "physics/verdict.h"

/// The numbers behind the verdict on a rule: who is shut out by it, and how unevenly the others bear it. All pure;
/// docs/physics.md explains them. An empty impact list means no loss, so a failed rating must never reach them as one:
/// a `Rating` that is missing has no impacts to give.
namespace orrivane {

/// Agent, then the name of one of their paths (a Leaf or an end), then a Bough that it furthers, to the weight. Only a
/// positive weight makes an edge, and an agent without edges takes no part in any test.
using AgentFurthers = OrderedMap<OrderedMap<OrderedMap<double>>>;

struct AgentEdge {
  std::string path;
  std::string bough;
  double weight = 0.0;

  bool operator==(const AgentEdge&) const = default;
};
inline void to_json(Json& out, const AgentEdge& edge) { out = Json::array({edge.path, edge.bough, edge.weight}); }

using AgentHinders = OrderedMap<std::vector<AgentEdge>>;

/// Each agent's edges that suffer a loss; in `iis_mode`, only those on a destroyed Bough. Agents with none are absent.
AgentHinders _build_org_hinders(const ImpactList& impact_list, const AgentFurthers& agent_furthers,
                                bool iis_mode = false);

/// An agent whose every edge is blocked.
struct IisSet {
  std::string agent;
  std::vector<AgentEdge> blocking_edges;
  std::size_t total_paths = 0;
};
ORRIVANE_TO_JSON(IisSet, agent, blocking_edges, total_paths)

struct IisResult {
  bool iis_found = false;
  std::vector<IisSet> iis_sets;
  std::vector<std::string> affected_agents;
};
ORRIVANE_TO_JSON(IisResult, iis_found, iis_sets, affected_agents)

IisResult _compute_org_iis(const AgentFurthers& agent_furthers, const AgentHinders& hinders);

/// What each agent has when nothing is lost: the sum of their weights.
OrderedMap<double> _compute_org_ideal_points(const AgentFurthers& agent_furthers);

struct KsDistance {
  double delta = 0.0;            ///< The largest fraction less the smallest; 1 when anyone is blocked.
  OrderedMap<double> fractions;  ///< The share of their ideal that each agent keeps.
};
ORRIVANE_TO_JSON(KsDistance, delta, fractions)

/// Among peers, each of whom rated the option for themselves. An agent without an assessment loses nothing.
KsDistance _compute_collective_ks_distance(const OrderedMap<ImpactList>& assessments,
                                           const AgentFurthers& agent_furthers, const OrderedMap<double>& ideal);

enum class CoverageFlag { HIGH, LOW };
constexpr auto names_of(CoverageFlag) { return std::array{"HIGH", "LOW"}; }

/// The participants whose count is more than 1.5 standard deviations from the mean.
OrderedMap<CoverageFlag> _flag_coverage_outliers(const OrderedMap<int>& totals);

struct RightsConflict {
  std::string node;
  std::string contributor;
  double score = -1.0;
};
ORRIVANE_TO_JSON(RightsConflict, node, contributor, score)

struct RightsResult {
  Verdict verdict = Verdict::COEXISTS;
  bool iis_found = false;
  std::vector<IisSet> iis_sets;
  std::vector<std::string> affected_agents;
  double ks_delta = 0.0;
  OrderedMap<double> ks_fractions;
  std::vector<RightsConflict> conflicts;  ///< One for each blocked agent.
  double rights_score = 0.0;              ///< The negative of `ks_delta`.
  OrderedMap<CoverageFlag> coverage_flags;
};
ORRIVANE_TO_JSON(RightsResult, verdict, iis_found, iis_sets, affected_agents, ks_delta, ks_fractions, conflicts,
                 rights_score, coverage_flags)

/// One rule, rated once, applied to everyone. A lone agent is compared with a proposer who loses nothing.
RightsResult _verdict_from_agent_furthers(const ImpactList& impact_list, const AgentFurthers& agent_furthers);

}  // namespace orrivane
