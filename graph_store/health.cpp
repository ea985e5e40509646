/*
 * Scores the graph from its wiring and its pulses, and marks pulses as owned. The wiring parts are
 * computed in memory from a read already made, and the pulse parts are then queried into the same
 * score object. Read errors in scoring pass to the caller, while a claim reports failure through
 * its return value.
 */
#include "graph_store/health.h"

#include "graph_store/walkers.h"
#include "support/guarded.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr auto OWNED_SCORES = R"(
    MATCH (m:MetabolicPulse) WHERE m.owned = true AND m.ie_score IS NOT NULL RETURN m.ie_score AS ie)";

// A pulse without a verdict drops out too, because comparing null with a text is not true in
// Cypher.
constexpr auto ALL_SCORES = R"(
    MATCH (m:MetabolicPulse) WHERE m.ie_score IS NOT NULL AND m.verdict <> 'MAINTENANCE' RETURN m.ie_score AS ie)";

constexpr auto NEWEST_PULSE_OF_MAXIM = R"(
    MATCH (m:MetabolicPulse) WHERE m.maxim_text = $txt RETURN m.id AS id ORDER BY m.timestamp_ms DESC LIMIT 1)";

constexpr double COHERENT_FROM = 0.93;
constexpr double STRAINED_FROM = 0.7;

AllIncoherence mean_score(const KuzuResult& pulses) {
  // No pulses means no mean rather than 0, which would read as perfect coherence; it also avoids
  // dividing by zero.
  if (pulses.empty()) return {};
  double sum = 0.0;
  for (const Row& pulse : pulses) sum += pulse.number("ie");
  return {.avg_ie = number::round(sum / static_cast<double>(pulses.size()), 4), .n_all = pulses.size()};
}

BoughCoverage bough_coverage(const Wiring& wiring) {
  const BranchPresence presence = get_branch_presence(wiring);
  return {
      .covered = presence.branched_ids.size(), .covered_ids = presence.branched_ids, .missing_ids = presence.empty_ids};
}

void measure_leaf_density(const Wiring& wiring, LeafDensity& density) {
  const LeafyBoughs boughs = get_leafy_boughs(wiring);
  // This assignment replaces the whole struct and so resets total_leaves to 0, which is why the
  // count is set after it.
  density = {.leafy = boughs.leafy_ids.size(), .leafy_ids = boughs.leafy_ids, .barren_ids = boughs.empty_ids};
  density.total_leaves = std::ssize(wiring.leaves());
}

OwnedCoherence owned_coherence(Connection& conn) {
  const auto [mean, count] = mean_score(conn.execute(OWNED_SCORES));
  // The default verdict, INSUFFICIENT_DATA, stands when no owned pulse has a score.
  if (!mean) return {};
  // The mean measures incoherence, so it is turned round: a mean of 0.05 gives 0.95, COHERENT; 0.2
  // gives 0.8, STRAINED; 0.4 gives 0.6, FRAGMENTED. Rounding comes before the comparison, so the
  // verdict agrees with the reported score.
  const double score = number::round(1.0 - *mean, 4);
  const Coherence verdict = score >= COHERENT_FROM   ? Coherence::COHERENT
                            : score >= STRAINED_FROM ? Coherence::STRAINED
                                                     : Coherence::FRAGMENTED;
  return {.coherence_score = score, .n_owned = count, .verdict = verdict};
}

}  // namespace

GraphHealthScore compute_graph_health_score(KuzuDriver& driver) {
  return compute_graph_health_score(
      driver,
      Wiring::read(driver,
                   {.boughs = true, .leaves = true, .leaf_ends = true, .leaf_branches = true, .branch_ends = true}));
}

GraphHealthScore compute_graph_health_score(KuzuDriver& driver, const Wiring& wiring) {
  GraphHealthScore score = wiring_score(wiring);
  score_pulses(driver, score);
  return score;
}

GraphHealthScore wiring_score(const Wiring& wiring) {
  GraphHealthScore score;
  score.bough_coverage = bough_coverage(wiring);
  measure_leaf_density(wiring, score.leaf_density);
  return score;
}

void score_pulses(KuzuDriver& driver, GraphHealthScore& score) {
  Connection& conn = driver.conn();
  score.owned_coherence = owned_coherence(conn);
  score.all_incoherence = mean_score(conn.execute(ALL_SCORES));
}

bool claim_pulse_ownership(KuzuDriver& driver, std::string_view maxim_text) {
  bool claimed = false;
  guarded("[CLAIM OWNERSHIP ERROR]: ", [&] {
    // Held over both statements, so that no other holder of the lock can add a newer pulse between
    // the lookup and the write.
    const auto held = driver.conn().lock();
    const std::optional<Row> pulse = driver.conn().execute(NEWEST_PULSE_OF_MAXIM, {{"txt", maxim_text}}).single();
    if (!pulse || pulse->text("id").empty()) return;
    driver.conn().execute("MATCH (m:MetabolicPulse {id: $pid}) SET m.owned = true", {{"pid", pulse->text("id")}});
    console::line("[HEALTH]: Pulse {} marked owned.", pulse->text("id"));
    // Set last, so an exception from either statement leaves it false.
    claimed = true;
  });
  return claimed;
}

}  // namespace orrivane
