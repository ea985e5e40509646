/*
 * Judges a rule by what it takes from each agent. The nested weights are flattened into edges, and
 * each edge loses a share set by the severity of its Bough. Two tests follow: whether an agent has
 * every edge destroyed, and how far apart the agents' kept shares lie.
 * `_verdict_from_agent_furthers` runs both and adds flags for unusual edge counts; a blocked agent
 * outranks any distance. The functions keep no state between calls.
 */
#include "physics/rights.h"

#include <cmath>

#include "physics/precision.h"
#include "support/lists.h"

namespace orrivane {
namespace {

constexpr double ASYMMETRY_THRESHOLD = 0.1;
constexpr double OUTLIER_DEVIATIONS = 1.5;

/// The edges of each agent who has any.
OrderedMap<std::vector<AgentEdge>> edges_of(const AgentFurthers& agent_furthers) {
  OrderedMap<std::vector<AgentEdge>> edges;
  for (const auto& [agent, paths] : agent_furthers) {
    for (const auto& [path, boughs] : paths) {
      for (const auto& [bough, weight] : boughs) {
        // The agent's entry is made by its first positive weight, so no agent here has an empty
        // list. The tests below rely on that.
        if (weight > 0.0) edges[agent].push_back({path, bough, weight});
      }
    }
  }
  return edges;
}

/// The share of an edge that is lost. It follows the severity alone, so that an amplified rating takes no more.
double loss_of(const AgentEdge& edge, const ImpactList& impact_list) {
  // Searched from the back, because the later of two entries for one end counts.
  const auto rating = std::find_if(impact_list.rbegin(), impact_list.rend(),
                                   [&](const ImpactItem& item) { return item.id == edge.bough; });
  // DESTROY loses 1.0, DEGRADE 0.6 and STRAIN 0.2; STRENGTHEN would give -0.5 and is held at 0. An
  // unrated Bough loses nothing.
  return rating == impact_list.rend() ? 0.0 : std::max(0.0, -impact_of(rating->severity));
}

// Exact comparison works, as DESTROY is exactly -1.0 in the table and no arithmetic but a change
// of sign touches it.
bool is_destroyed(const AgentEdge& edge, const ImpactList& impact_list) { return loss_of(edge, impact_list) == 1.0; }

Verdict verdict_of(bool anyone_blocked, double delta) {
  if (anyone_blocked) return Verdict::STRUCTURAL_EXCLUSION;
  // A delta exactly at a threshold gets the milder verdict: 0.5 is ASYMMETRIC and 0.1 is COEXISTS.
  if (delta > ORG_KS_CONFLICT_THRESHOLD) return Verdict::DISPROPORTIONATE;
  return delta > ASYMMETRY_THRESHOLD ? Verdict::ASYMMETRIC : Verdict::COEXISTS;
}

}  // namespace

AgentHinders _build_org_hinders(const ImpactList& impact_list, const AgentFurthers& agent_furthers, bool iis_mode) {
  AgentHinders hinders;
  for (const auto& [agent, edges] : edges_of(agent_furthers)) {
    for (const AgentEdge& edge : edges) {
      if (iis_mode ? is_destroyed(edge, impact_list) : loss_of(edge, impact_list) > 0.0) hinders[agent].push_back(edge);
    }
  }
  return hinders;
}

IisResult _compute_org_iis(const AgentFurthers& agent_furthers, const AgentHinders& hinders) {
  IisResult result;
  for (const auto& [agent, edges] : edges_of(agent_furthers)) {
    const std::vector<AgentEdge> hindered = hinders.value_or(agent, {});
    // With `hinders` built in `iis_mode`, one edge that is merely degraded is enough to keep an
    // agent off the list.
    if (!std::ranges::all_of(edges, [&](const AgentEdge& edge) { return lists::contains(hindered, edge); })) continue;
    result.iis_found = true;
    // The path count takes in paths without a positive weight, so it can exceed the number of
    // paths among the blocking edges.
    result.iis_sets.push_back({agent, edges, agent_furthers.find(agent)->size()});
    result.affected_agents.push_back(agent);
  }
  return result;
}

OrderedMap<double> _compute_org_ideal_points(const AgentFurthers& agent_furthers) {
  OrderedMap<double> ideal;
  for (const auto& [agent, edges] : edges_of(agent_furthers)) {
    for (const AgentEdge& edge : edges) ideal[agent] += edge.weight;
  }
  return ideal;
}

KsDistance _compute_collective_ks_distance(const OrderedMap<ImpactList>& assessments,
                                           const AgentFurthers& agent_furthers, const OrderedMap<double>& ideal) {
  KsDistance distance;
  bool anyone_blocked = false;
  for (const auto& [agent, edges] : edges_of(agent_furthers)) {
    const double whole = ideal.value_or(agent, 0.0);
    // Keeps the division below from a zero ideal; an agent missing from `ideal` is passed over
    // too.
    if (whole <= 0.0) continue;
    const ImpactList impact_list = assessments.value_or(agent, {});
    double kept = 0.0;
    // Weights 1.0 and 0.5 with the first degraded keep 0.4 + 0.5 = 0.9 of 1.5, a fraction of 0.6.
    for (const AgentEdge& edge : edges) kept += edge.weight * (1.0 - loss_of(edge, impact_list));
    distance.fractions[agent] = settled(kept / whole);
    anyone_blocked |=
        std::ranges::all_of(edges, [&](const AgentEdge& edge) { return is_destroyed(edge, impact_list); });
  }
  // `minmax` needs at least one element.
  if (distance.fractions.empty()) return distance;
  const auto [least, most] = std::ranges::minmax(lists::map(distance.fractions, &OrderedMap<double>::Entry::second));
  // If everyone is blocked, all fractions are 0 and their spread would be 0 as well, so blocking
  // sets the delta itself.
  distance.delta = anyone_blocked ? 1.0 : settled(most - least);
  return distance;
}

OrderedMap<CoverageFlag> _flag_coverage_outliers(const OrderedMap<int>& totals) {
  const auto count = static_cast<double>(totals.size());
  double mean = 0.0;
  for (const auto& [participant, total] : totals) mean += total / count;
  double variance = 0.0;
  for (const auto& [participant, total] : totals) variance += (total - mean) * (total - mean) / count;

  OrderedMap<CoverageFlag> flags;
  // Counts of 1, 1, 1 and 5 have mean 2 and deviation 1.732, so the bound is 2.598 and the 5,
  // which is 3 away, is HIGH. Among three or fewer nobody can be flagged, since one count lies at
  // most 1.414 deviations out.
  const double usual = settled(OUTLIER_DEVIATIONS * std::sqrt(variance));
  for (const auto& [participant, total] : totals) {
    if (settled(std::abs(total - mean)) > usual)
      flags[participant] = total > mean ? CoverageFlag::HIGH : CoverageFlag::LOW;
  }
  return flags;
}

RightsResult _verdict_from_agent_furthers(const ImpactList& impact_list, const AgentFurthers& agent_furthers) {
  OrderedMap<ImpactList> assessments;
  OrderedMap<int> edge_counts;
  for (const auto& [agent, paths] : agent_furthers) {
    assessments[agent] = impact_list;
    // Agents without edges stay in the count as zeros and so pull the mean down.
    edge_counts[agent] = 0;
  }
  for (const auto& [agent, edges] : edges_of(agent_furthers)) edge_counts[agent] = static_cast<int>(edges.size());

  const IisResult iis = _compute_org_iis(agent_furthers, _build_org_hinders(impact_list, agent_furthers, true));
  KsDistance ks =
      _compute_collective_ks_distance(assessments, agent_furthers, _compute_org_ideal_points(agent_furthers));
  // One fraction has no spread, so it is measured against 1: an agent who keeps 0.4 gives a delta
  // of 0.6, which is DISPROPORTIONATE.
  if (ks.fractions.size() == 1) ks.delta = settled(1.0 - ks.fractions.begin()->second);

  const auto conflict = [](const IisSet& set) { return RightsConflict{set.blocking_edges.front().path, set.agent}; };
  return {
      .verdict = verdict_of(iis.iis_found, ks.delta),
      .iis_found = iis.iis_found,
      .iis_sets = iis.iis_sets,
      .affected_agents = iis.affected_agents,
      .ks_delta = ks.delta,
      .ks_fractions = ks.fractions,
      .conflicts = lists::map(iis.iis_sets, conflict),
      .rights_score = 0.0 - ks.delta,  // Not -delta, which would make a zero negative.
      .coverage_flags = _flag_coverage_outliers(edge_counts),
  };
}

}  // namespace orrivane
