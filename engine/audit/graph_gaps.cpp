/*
 * Finds Boughs that are under strain in recent pulses yet lack Branches or Leaves. strained_boughs
 * averages the strain of each Bough and drops the calm ones, and find_gaps then counts what hangs
 * from the rest and sorts the gaps. If no Bough is strained, the counts aren't queried at all.
 */
#include "engine/audit/graph_gaps.h"

#include <numeric>
#include <stdexcept>

#include "graph_store/walkers.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Both thresholds are inclusive lower bounds on the mean: 0.18 is ELEVATED, 0.08 is MODERATE, and
// anything below that is no strain.
constexpr double STRAIN_ELEVATED = 0.18;
constexpr double STRAIN_MODERATE = 0.08;

constexpr auto RECENT_STRAIN = R"(
    MATCH (m:MetabolicPulse) WHERE coalesce(m.verdict,'') <> 'MAINTENANCE' AND coalesce(m.invalidated, false) = false
    RETURN m.pillar_strain AS strain_json ORDER BY m.timestamp_ms DESC LIMIT 20)";

// A null or other falsy value counts as a sample of 0.0, which lowers the mean; any other value
// that isn't a number throws and ends the whole search.
double sample_of(const Json& value) {
  if (!json::truthy(value)) return 0.0;
  if (const std::optional<double> number = json::as_number(value)) return *number;
  throw std::runtime_error(fmt::format("the strain {} is not a number", json::compact(value)));
}

/// In the order in which the Boughs first appear, newest pulse first.
OrderedMap<GapStrain> strained_boughs(Connection& conn) {
  OrderedMap<std::vector<double>> samples;
  for (const Row& row : conn.execute(RECENT_STRAIN)) {
    const Json strains = kuzu_safe_json_loads(row["strain_json"], Json::object());
    if (!strains.is_object()) throw std::runtime_error("a pulse's strain is not a JSON object");
    for (const auto& [id, value] : strains.items()) {
      if (id.starts_with("BOUGH_")) samples[id].push_back(sample_of(value));
    }
  }

  OrderedMap<GapStrain> strained;
  for (const auto& [id, values] : samples) {
    // Divides by the number of pulses that name this Bough, not by the 20 read: samples of 0.3 and
    // null give 0.15, so MODERATE. A list exists only once a value has been pushed, so the divisor
    // is at least 1.
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    if (mean >= STRAIN_MODERATE) strained[id] = mean >= STRAIN_ELEVATED ? GapStrain::ELEVATED : GapStrain::MODERATE;
  }
  return strained;
}

std::vector<GraphGap> find_gaps(KuzuDriver& driver) {
  const OrderedMap<GapStrain> strained = strained_boughs(driver.conn());
  if (strained.empty()) return {};

  const OrderedMap<int> branch_counts = get_branch_presence(driver).branch_counts;
  const OrderedMap<int> leaf_counts = get_leafy_boughs(driver).leaf_counts;
  std::vector<GraphGap> gaps;
  for (const auto& [id, strain] : strained) {
    const int branches = branch_counts.value_or(id, 0);
    const int leaves = leaf_counts.value_or(id, 0);
    // Tier 1 is a Bough without Branches, whatever its Leaves; tier 2 has Branches but no Leaves.
    // A Bough with both is no gap.
    if (branches == 0 || leaves == 0)
      gaps.push_back(
          {id, text::title(text::replace(id, "BOUGH_", "")), branches == 0 ? 1 : 2, strain, branches, leaves});
  }
  // Sorts by tier, then by the order of the GapStrain values; ties stay as strained_boughs gave
  // them.
  std::ranges::stable_sort(gaps, {}, [](const GraphGap& gap) { return std::pair(gap.tier, gap.strain); });
  return gaps;
}

}  // namespace

std::vector<GraphGap> compute_graph_gaps(KuzuDriver* driver) {
  std::vector<GraphGap> gaps;
  // A null driver gives an empty list. So does a failure, because gaps is assigned only once
  // find_gaps has returned.
  if (driver) guarded("[GAP DETECTION ERROR]: ", [&] { gaps = find_gaps(*driver); });
  return gaps;
}

}  // namespace orrivane
