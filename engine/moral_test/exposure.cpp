/*
 * Turns ratings of Boughs and Roots into a signed score over the person's own nodes that further
 * those Boughs. Ratings are first brought down to Boughs, then three queries collect the attached
 * nodes, whose contributions are summed, sorted and split into harmed and strengthened. A failed
 * read on that path is caught and yields less or nothing. The anchor check is separate: it starts
 * from distressed nodes instead of ratings, and lets a failed read reach the caller.
 */
#include "engine/moral_test/exposure.h"

#include <cmath>
#include <set>

#include "graph_store/walkers.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"

namespace orrivane {
namespace {

/// By Severity. Harm is positive here, unlike in an impact.
constexpr std::array EXPOSURE_COEFFICIENTS{1.0, 0.25, 0.08, 0.0, -0.15};

constexpr auto BOUGHS_OF_ROOTS = R"(
    MATCH (b:BasalEnd)-[:FURTHERS]->(r:BasalEnd) WHERE b.tier = 1 AND r.id IN $roots
    RETURN b.id AS bough_id, r.id AS root_id)";

constexpr auto DIRECT_LEAVES = R"(
    MATCH (n:Project)-[r:FURTHERS]->(b:BasalEnd) WHERE b.id IN $boughs AND coalesce(n.status, 'ACTIVE') = 'ACTIVE'
    RETURN n.id AS node_id, n.name AS name, n.desc_text AS desc_text, b.id AS bough_id, r.weight AS edge_weight)";

constexpr auto BRANCHES = R"(
    MATCH (n:PersonalEnd)-[r:FURTHERS]->(b:BasalEnd) WHERE b.id IN $boughs
    RETURN n.id AS node_id, n.name AS name, n.desc_text AS desc_text, b.id AS bough_id, r.weight AS edge_weight)";

constexpr auto LEAVES_THROUGH_BRANCHES = R"(
    MATCH (n:Project)-[r1:FURTHERS]->(:PersonalEnd)-[r2:FURTHERS]->(b:BasalEnd)
    WHERE b.id IN $boughs AND coalesce(n.status, 'ACTIVE') = 'ACTIVE'
    RETURN n.id AS node_id, n.name AS name, n.desc_text AS desc_text, b.id AS bough_id,
           r1.weight AS leaf_weight, r2.weight AS branch_weight)";

// Stricter than the exposure queries: a Leaf without a status counts there as active, but is no
// anchor here, since a comparison with null matches nothing.
constexpr auto ANCHORING_LEAVES =
    "MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd) WHERE b.id IN $boughs AND p.status = 'ACTIVE' RETURN count(p) as cnt";

using Severities = OrderedMap<Severity>;

// NEUTRAL entries are dropped, so a Bough rated NEUTRAL counts as unrated and can still take its
// Root's rating. The last of several entries for one id wins.
Severities ratings_of(const ImpactList& impact_list, std::string_view id_prefix) {
  Severities ratings;
  for (const ImpactItem& item : impact_list) {
    if (item.severity != Severity::NEUTRAL && item.id.starts_with(id_prefix)) ratings[item.id] = item.severity;
  }
  return ratings;
}

/// A Bough that is not rated itself takes its Root's rating.
Severities bough_exposure(Connection& conn, const ImpactList& impact_list) {
  Severities boughs = ratings_of(impact_list, "BOUGH_");
  Severities roots = ratings_of(impact_list, "ROOT_");
  if (roots.empty()) return boughs;
  // When this lookup fails, the Boughs rated directly are still returned.
  guarded("[PC_PERSONAL]: Root→Bough lookup error — ", [&] {
    for (const Row& row : conn.execute(BOUGHS_OF_ROOTS, {{"roots", roots.keys()}})) {
      // Fills gaps only: a Bough's own rating stays, as does one already taken from an earlier row
      // when the Bough furthers several rated Roots.
      if (!boughs.contains(row.text("bough_id"))) boughs[row.text("bough_id")] = roots[row.text("root_id")];
    }
  });
  return boughs;
}

std::optional<std::string> nullable_text(const Row& row, std::string_view column) {
  return row.is_null(column) ? std::nullopt : std::optional(row.text(column));
}

std::vector<ExposedEnd> attachments(Connection& conn, const Severities& boughs) {
  std::vector<ExposedEnd> ends;
  const auto attach = [&](const Row& row, const char* type, double weight, int places) {
    const Severity severity = boughs.value_or(row.text("bough_id"), Severity::NEUTRAL);
    // The enumerator's value is the index, so the table must keep the order of Severity.
    const double coefficient = EXPOSURE_COEFFICIENTS[static_cast<std::size_t>(severity)];
    // The contribution uses the weight as passed in, not as rounded for display: 0.3336 at
    // coefficient 1.0 shows weight 0.334 but contributes 0.3336.
    ends.push_back({row.text("node_id"), nullable_text(row, "name"), nullable_text(row, "desc_text"), type,
                    row.text("bough_id"), severity, number::round(weight, places),
                    number::round(weight * coefficient, 4)});
  };

  const Params affected{{"boughs", boughs.keys()}};
  // Pairs of Leaf and Bough already counted. The direct query must run first, so that a direct
  // edge takes precedence over a path through a Branch. A Leaf still counts once for each
  // different Bough.
  std::set<std::pair<std::string, std::string>> counted_leaves;
  for (const Row& row : conn.execute(DIRECT_LEAVES, affected)) {
    counted_leaves.emplace(row.text("node_id"), row.text("bough_id"));
    attach(row, "Project", carried(row, "edge_weight"), 3);
  }
  for (const Row& row : conn.execute(BRANCHES, affected)) attach(row, "PersonalEnd", carried(row, "edge_weight"), 3);
  for (const Row& row : conn.execute(LEAVES_THROUGH_BRANCHES, affected)) {
    if (!counted_leaves.emplace(row.text("node_id"), row.text("bough_id")).second) continue;
    // Weights multiply along the path: 0.8 to the Branch and 0.5 onward give 0.4, which at
    // coefficient 0.25 contributes 0.1.
    attach(row, "Project", number::round(carried(row, "leaf_weight") * carried(row, "branch_weight"), 4), 4);
  }
  return ends;
}

}  // namespace

PersonalExposure compute_pc_personal(KuzuDriver* driver, const ImpactList& impact_list) {
  if (!driver) return {};
  const Severities boughs = bough_exposure(driver->conn(), impact_list);
  if (boughs.empty()) return {};
  std::vector<ExposedEnd> ends;
  // Assigned only once all three queries have succeeded, so a failure midway gives an empty
  // result, not a partial sum.
  guarded("[PC_PERSONAL]: Query error — ", [&] { ends = attachments(driver->conn(), boughs); });

  double score = 0.0;
  for (const ExposedEnd& end : ends) score += end.contribution;
  // Sorted by size regardless of sign, as benefits are negative. Contributions of 0.2 and -0.12
  // keep that order and sum to 0.08.
  std::ranges::stable_sort(ends, std::greater{}, [](const ExposedEnd& end) { return std::abs(end.contribution); });
  const auto benefits = [](const ExposedEnd& end) { return end.severity == Severity::STRENGTHEN; };
  return {number::round(score, 4), lists::filter(ends, std::not_fn(benefits)), lists::filter(ends, benefits)};
}

std::vector<std::string> check_anchor_gap(KuzuDriver& driver, const std::vector<Distress>& cascade_distress) {
  std::vector<std::string> touched = lists::filter(lists::map(cascade_distress, &Distress::node),
                                                   [](const std::string& id) { return id.starts_with("BOUGH_"); });
  // One anchor on any touched Bough clears the whole list. Without touched Boughs the graph is not
  // queried.
  if (touched.empty() || driver.conn().execute(ANCHORING_LEAVES, {{"boughs", touched}}).count("cnt") > 0) return {};
  return touched;
}

}  // namespace orrivane
