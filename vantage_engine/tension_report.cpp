/*
 * Finds where one member's project hinders another's and adds up the damage by pair of members, by
 * basal end and in total. One query yields a row per path, and a single pass over the rows feeds
 * all the sums. Sorting and cutting come after that pass, so the sums cover every path and not
 * just the ten that are kept.
 */
#include "vantage_engine/tension_report.h"

#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t HOT_NODES = 10;

// A HINDERS edge gives one row for each end that its target furthers: with three ends it counts
// three times. Rows with a null or empty contributor on either side drop out.
constexpr auto SUPPRESSION_PATHS = R"(
    MATCH (a:Project)-[h:HINDERS]->(b:Project)-[f:FURTHERS]->(e:BasalEnd)
    WHERE a.contributor <> '' AND b.contributor <> '' AND a.contributor <> b.contributor
    RETURN a.contributor AS source_contrib, a.name AS source_node, b.contributor AS target_contrib,
           b.name AS target_node, h.weight AS hinders_weight, e.id AS basal_end, f.weight AS furthers_weight
    ORDER BY (h.weight * f.weight) DESC)";

// Ordering the names makes both directions share an entry: "bo" against "ana" and "ana" against
// "bo" both count for {ana, bo}. The reference may dangle once another pair is added, so use it at
// once.
ContributorPair& pair_of(std::vector<ContributorPair>& pairs, const TensionHotNode& path) {
  const std::string& first = std::min(path.source_contrib, path.target_contrib);
  const std::string& second = std::max(path.source_contrib, path.target_contrib);
  const auto known = std::ranges::find_if(
      pairs, [&](const ContributorPair& pair) { return pair.first == first && pair.second == second; });
  return known != pairs.end() ? *known : pairs.emplace_back(ContributorPair{first, second});
}

}  // namespace

TensionReport get_tension_report(KuzuDriver& driver) {
  KuzuResult rows;
  guarded("[TENSION QUERY ERROR]: ", [&] { rows = driver.conn().execute(SUPPRESSION_PATHS); });

  std::vector<ContributorPair> pairs;
  OrderedMap<double> stress;
  std::vector<TensionHotNode> paths;
  double total = 0.0;
  for (const Row& row : rows) {
    // For example, weights of 0.8 and 0.5 score 0.4.
    const double score = row.number("hinders_weight") * row.number("furthers_weight");
    paths.push_back({
        .source_contrib = row.text("source_contrib"),
        .source_node = text::or_else(row.text("source_node"), "Unnamed"),
        .target_contrib = row.text("target_contrib"),
        .target_node = text::or_else(row.text("target_node"), "Unnamed"),
        .basal_end = row.text("basal_end"),
        .score = number::round(score, 4),
    });
    // The sums take the unrounded score, so small paths aren't lost: three of 0.00004 are each
    // stored as 0, yet total 0.0001 after rounding.
    pair_of(pairs, paths.back()).tension += score;
    stress[paths.back().basal_end] += score;
    total += score;
  }
  std::ranges::stable_sort(pairs, std::greater{}, &ContributorPair::tension);
  // Paths that tie at 4 places keep the query's order, which follows the unrounded product,
  // because the sort is stable.
  std::ranges::stable_sort(paths, std::greater{}, &TensionHotNode::score);
  return {
      .contributor_pairs = pairs,
      .pillar_stress = stress.sorted_by_value(std::greater{}),
      .hot_nodes = lists::first(paths, HOT_NODES),
      .total_tension = number::round(total, 4),
      .hinders_count = rows.size(),
  };
}

}  // namespace orrivane
