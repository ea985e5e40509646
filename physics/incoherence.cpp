/*
 * Turns the impacts on the manifold's ends into a score and a list of where the harm is felt.
 * Impacts first become harms, one per slot, and then the two results part ways: the score blends
 * the worst harm with the rest, while the distress weighs the harms by the graph and lets them
 * travel along its edges. The driver is read only for the distress; without one, seed weights
 * stand in.
 */
#include "physics/incoherence.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

#include "graph_store/manifold_map.h"
#include "physics/precision.h"

namespace orrivane {
namespace {

constexpr double WORST_HARM_SHARE = 0.75;
constexpr double OTHER_HARMS_SHARE = 0.1;
constexpr double OTHER_ENDS = ROOT_IDS.size() - 1;

constexpr int HOPS = 2;
constexpr double HOP_DAMPING = 0.5;
constexpr double NOTICEABLE = 0.15;

/// One number for each end, in MANIFOLD_ORDER.
using PerEnd = std::array<double, MANIFOLD_SIZE>;

bool is_root(std::size_t slot) { return slot < ROOT_IDS.size(); }

double finite(std::string_view id, double impact) {
  if (!std::isfinite(impact)) throw std::invalid_argument(fmt::format("the impact on {} is not a finite number", id));
  return impact;
}

PerEnd harms_of(const ImpactMap& impact_map) {
  PerEnd harms{};
  for (const auto& [id, impact] : impact_map) {
    // Gains become 0, so they can't offset harm elsewhere. An id without a slot is skipped before
    // its value is checked.
    if (const auto slot = manifold_slot(id)) harms[*slot] = std::max(0.0, -finite(id, impact));
  }
  return harms;
}

// A lone harm of 1.0 scores 0.75, above the veto limit of 0.7; a lone 0.6 scores 0.45, a soft
// fail.
double score_of(const PerEnd& harms) {
  const double worst = std::ranges::max(harms);
  const double others = std::accumulate(harms.begin(), harms.end(), 0.0) - worst;
  return settled(std::min(1.0, WORST_HARM_SHARE * worst + OTHER_HARMS_SHARE * others / OTHER_ENDS));
}

PerEnd weighted(PerEnd harms, KuzuDriver* driver) {
  const NodeMetadata standings =
      driver ? get_node_metadata_kuzu(driver->conn(), {MANIFOLD_ORDER.begin(), MANIFOLD_ORDER.end()}) : NodeMetadata{};
  for (std::size_t slot = 0; slot < MANIFOLD_SIZE; ++slot) {
    const NodeStanding* standing = standings.find(MANIFOLD_ORDER[slot]);
    const double seed_weight = is_root(slot) ? ROOT_SEED_WEIGHT : BOUGH_SEED_WEIGHT;
    // The floor of 0.1 keeps a harm above zero even where the graph gives the end no weight.
    harms[slot] *= std::clamp(standing ? standing->weight : seed_weight, 0.1, 1.0);
  }
  return harms;
}

PerEnd after_one_hop(const PerEnd& before) {
  PerEnd after = before;
  for (const ManifoldEdge& edge : manifold_edges()) {
    const auto from = manifold_slot(edge.from);
    const auto to = manifold_slot(edge.to);
    // Reading from `before` alone moves a harm one edge per call, whatever the order of the edges.
    // The strongest arrival wins and nothing adds up: 0.8 over an edge of weight 1.0 arrives as
    // 0.4.
    if (from && to) after[*to] = std::max(after[*to], before[*from] * edge.weight * HOP_DAMPING);
  }
  return after;
}

std::vector<Distress> distress_of(const PerEnd& harms, KuzuDriver* driver) {
  PerEnd amplitudes = weighted(harms, driver);
  for (int hop = 0; hop < HOPS; ++hop) amplitudes = after_one_hop(amplitudes);

  std::vector<Distress> distress;
  for (std::size_t slot = 0; slot < MANIFOLD_SIZE; ++slot) {
    const double amplitude = settled(amplitudes[slot]);
    // A harmed root also lists the Bough at the same place among the Boughs, however faint, so
    // MANIFOLD_ORDER must keep both groups in step.
    const bool harmed = harms[slot] > 0.0 || (!is_root(slot) && harms[slot - ROOT_IDS.size()] > 0.0);
    if (harmed || amplitude >= NOTICEABLE) distress.push_back({std::string(MANIFOLD_ORDER[slot]), amplitude});
  }
  std::ranges::stable_sort(distress, std::greater{}, &Distress::amplitude);
  return distress;
}

}  // namespace

Incoherence compute_executive_incoherence(const ImpactMap& impact_map, KuzuDriver* driver) {
  const double* total = impact_map.find("total_ie");
  if (total && impact_map.size() == 1) return {.score = settled(finite("total_ie", *total))};
  const PerEnd harms = harms_of(impact_map);
  return {score_of(harms), distress_of(harms, driver)};
}

}  // namespace orrivane
