/*
 * Computes the graph readings for the health view and report. The overloads that take a driver
 * read just the parts of the `Wiring` that their calculation needs and pass them on; a caller that
 * already holds a `Wiring` can use the others and spare a read, provided it was read with those
 * same parts.
 */
#include "api/health/graph_reads.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/core/measures.h"
#include "graph_store/walkers.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr auto NEWEST_SCORE = R"(
    MATCH (m:MetabolicPulse) WHERE m.ie_score > 0 RETURN m.ie_score AS ie ORDER BY m.timestamp_ms DESC LIMIT 1)";

}  // namespace

// Only an exact 0 gives way to a pulse, and before rounding: 0.00004 is kept and comes out as 0. A
// person's 0 stands as it is.
double standing_incoherence(KuzuDriver& driver, bool organisation) {
  double ie = organisation ? calculate_widerstreit(driver) : calculate_system_ie(driver);
  if (organisation && ie == 0.0) {
    // An organisation's rules leave their score only in the pulses.
    const std::optional<Row> newest = driver.conn().execute(NEWEST_SCORE).single();
    if (newest && !newest->is_null("ie")) ie = newest->number("ie");
  }
  return number::round(ie, 4);
}

// Text that parses to something other than an object, such as `[1]`, is returned as that value, so
// the result isn't sure to be an object.
Json stored_json(const Row& row, std::string_view column) {
  const std::string stored = row.text(column);
  return stored.empty() ? Json::object() : json::parse(stored).value_or(Json::object());
}

std::vector<BoughLoad> loaded_boughs(KuzuDriver& driver) {
  return loaded_boughs(
      Wiring::read(driver, {.boughs = true, .leaf_ends = true, .leaf_branches = true, .branch_ends = true}));
}

std::vector<BoughLoad> loaded_boughs(const Wiring& wiring) {
  std::vector<BoughLoad> loads;
  for (const auto& [id, load] : get_pillar_loading(wiring).loading) {
    if (load > 0.0) loads.push_back({id, load});
  }
  // Equal loads come out by ascending id only because the sort is stable and keeps the order of
  // `loading`.
  std::ranges::stable_sort(loads, std::greater(), &BoughLoad::load);
  return loads;
}

std::vector<HindrancePair> strongest_hindrance(KuzuDriver& driver) {
  return strongest_hindrance(Wiring::read(driver, {.leaves = true, .hinders = true}));
}

// Direction counts: two edges from A's Leaves to B's and one back give (A, B, 2) and (B, A, 1).
// The views point into the rows of `wiring`, and the names are copied only into the result.
std::vector<HindrancePair> strongest_hindrance(const Wiring& wiring) {
  // Sized for every Leaf at once, rather than grown as they are read.
  // Each id and contributor as it stands in the rows, rather than a copy of each.
  std::unordered_map<std::string_view, std::string_view> contributor_of(2 * wiring.leaves().size());
  for (const Row& leaf : wiring.leaves()) {
    contributor_of.insert_or_assign(leaf.text_view("id"), leaf.text_view("contributor"));
  }
  std::map<std::pair<std::string_view, std::string_view>, std::int64_t> counts;
  for (const Row& edge : wiring.hinders()) {
    const auto a = contributor_of.find(edge.text_view("aid"));
    const auto b = contributor_of.find(edge.text_view("bid"));
    // An edge with an end that is not among the Leaves read is passed over.
    if (a == contributor_of.end() || b == contributor_of.end()) continue;
    if (a->second.empty() || b->second.empty() || a->second == b->second) continue;
    ++counts[{a->second, b->second}];
  }
  std::vector<HindrancePair> pairs;
  for (const auto& [contributors, cnt] : counts) {
    pairs.push_back({std::string(contributors.first), std::string(contributors.second), cnt});
  }
  // Most first; equal counts keep the pairs' order.
  std::ranges::stable_sort(pairs, std::greater(), &HindrancePair::cnt);
  // Guarded because `resize` would fill a shorter list up to five with empty pairs.
  if (pairs.size() > 5) pairs.resize(5);
  return pairs;
}

}  // namespace orrivane
