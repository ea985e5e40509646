/*
 * Turns impacts, stresses and tiers into a single score and a decision, without touching the
 * graph. The score is the positive share of the impacts, scaled down by the worse of two damages:
 * the weighted average penalty or the largest single stress. A second entry point reads the stored
 * weights and passes them through the same calculation as if they were impacts.
 */
#include "engine/moral_test/integrity.h"

#include <cmath>

#include "support/guarded.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr double DEFAULT_TIER = 3;
constexpr double VIOLATION_DELTA = -0.7;
constexpr double GAP_PENALTY = 0.4;

/// How much a node's damage counts: the nearer the Roots, the more.
double get_oskel_weight(double tier) {
  if (tier == 0) return 1.0;
  if (tier == 1) return 0.85;
  // Tier 2 gives 0.65, tier 3 gives 0.4875, rounded to 0.49. Tiers 0 and 1 are answered above
  // because the formula would put them at 1.16 and 0.87.
  return number::round(0.65 * std::pow(0.75, tier - 2), 2);
}

// Gains of 0.6 against harms of 0.2 give 0.75. With no impacts, or only zeros, the answer is 1 and
// the division is skipped.
double coherence_ratio(const ImpactMap& impacts) {
  double gain = 0.0;
  double harm = 0.0;
  for (const auto& [id, impact] : impacts) (impact > 0 ? gain : harm) += std::abs(impact);
  return gain + harm > 0 ? gain / (gain + harm) : 1.0;
}

}  // namespace

IntegrityReport calculate_integrity_metrics(const IntegrityInputs& inputs) {
  std::vector<std::string> details;
  double max_stress = 0.0;
  double penalty = 0.0;
  double system_weight = 0.0;
  for (const auto& [id, delta] : inputs.stress_deltas) {
    const double weight = get_oskel_weight(inputs.node_tiers.value_or(id, DEFAULT_TIER));
    // The lower of the two counts: a delta of 0.2 with an impact of -0.5 is damage of -0.5. A node
    // without an impact is compared with 0, so its negative delta still stands.
    const double effective_delta = std::min(delta, inputs.impact_report.value_or(id, 0.0));
    // Taken from the raw delta by size, so a large positive delta lowers the score too.
    max_stress = std::max(max_stress, std::abs(delta));
    // Added before undamaged nodes are skipped: they belong in the average and dilute the penalty
    // of the others.
    system_weight += weight;
    if (effective_delta >= 0) continue;
    const bool is_violation = effective_delta <= VIOLATION_DELTA;
    // A violation of -0.8 costs 0.8 times the weight, a gap of -0.5 only 0.2 times.
    penalty += -effective_delta * weight * (is_violation ? 1.0 : GAP_PENALTY);
    details.push_back(id + (is_violation ? ": PC_VIOLATION" : ": PSG_GAP"));
  }

  const double corrosion_score = system_weight > 0 ? penalty / system_weight : 0.0;
  const double coherence = coherence_ratio(inputs.impact_report);
  // Coherence 0.75, corrosion 0.1 and stress 0.5 give 0.75 * 0.5 = 0.375, a SOFT_FAIL. The
  // decision compares this unrounded value.
  const double entropy = coherence * (1.0 - std::max(corrosion_score, max_stress));
  return {.integrity_entropy = number::round(entropy, 6),
          .decision = entropy <= IE_WARNING ? Verdict::SOFT_FAIL : Verdict::APPROVED,
          .coherence = number::round(coherence, 4),
          .peak_strain = number::round(max_stress, 4),
          .details = details,
          .shadow_audit_linked = !inputs.shadow_audit.is_null()};
}

IntegrityStatus get_integrity_metrics(KuzuDriver& driver) {
  IntegrityStatus status;
  guarded("[TENSEGRITY BRIDGE ERROR]: ", [&] {
    ImpactMap weights;
    for (const Row& row : driver.conn().execute("MATCH (b:BasalEnd) RETURN b.id AS id, b.weight AS impact")) {
      if (row.is_null("impact")) throw GraphError(row.text("id") + " has no weight");
      weights[row.text("id")] = row.number("impact");
    }
    // Without deltas there is no corrosion and no stress, so the score is simply the positive
    // share of the weights. A graph without ends scores 1.
    const IntegrityReport report = calculate_integrity_metrics({.impact_report = weights});
    // Assigned last and in one go, so a failure while reading leaves the defaults whole.
    status = {report.integrity_entropy, weights.size(), report.decision,
              fmt::format("IE_SCORE: {:.2f} | STATUS: {}", report.integrity_entropy, report.decision)};
  });
  return status;
}

}  // namespace orrivane
