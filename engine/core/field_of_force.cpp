/*
 * Scores a text against each end, preferring a number written in the text over closeness of
 * meaning. The text is embedded first, and a failure there ends the calculation even if it holds
 * explicit numbers. The mean damage is worked out last, from the finished forces.
 */
#include "engine/core/field_of_force.h"

#include "embedding/embedding.h"
#include "support/guarded.h"
#include "support/number.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

ImpactMap explicit_forces(std::string_view intent) {
  static const Regex SIGNAL(R"(([A-Z_]+):\s*(-?[0-9]+\.?[0-9]*))");
  ImpactMap forces;
  // A later mention of the same id overwrites an earlier one.
  for (const Match& signal : SIGNAL.find_all(intent)) {
    if (const auto force = number::parse(signal[2])) forces[signal[1]] = *force;
  }
  return forces;
}

double force_by_meaning(const Embedding& intent, const ManifoldEntry& end) {
  if (!end.embedding) return 0.0;
  // The factor 4 makes a cosine of 0.25 reach full force, while 0.1 gives 0.4.
  return number::round(std::clamp(cosine(intent, *end.embedding) * 4.0, -1.0, 1.0), 4);
}

double mean_damage(const ImpactMap& forces) {
  double damage = 0.0;
  // Only negative forces count, so help to one end does not offset harm to another: -0.8, 0.4 and
  // 0 give 0.8 / 3 = 0.2667.
  for (const auto& [end, force] : forces) damage += std::max(0.0, -force);
  return forces.empty() ? 0.0 : number::round(damage / static_cast<double>(forces.size()), 4);
}

}  // namespace

ImpactMap calculate_teleological_impact(std::string_view proposed_intent, const ManifoldMap& basal_ends) {
  Embedding intent;
  if (!guarded("[ERROR] Intent Vectorization Failure: ", [&] { intent = embedding_model().encode(proposed_intent); })) {
    return {{std::string(TOTAL_IE), 1.0}};
  }
  const ImpactMap numerical_signals = explicit_forces(proposed_intent);
  ImpactMap impact_report;
  for (const auto& [key, end] : basal_ends) {
    const std::string id = text::or_else(end.id, "UNKNOWN");
    const double* signal = numerical_signals.find(id);
    if (signal) console::line("[DETERMINISTIC] Explicit force detected for {}: {}", id, number::shortest(*signal));
    impact_report[id] = signal ? *signal : force_by_meaning(intent, end);
  }
  // Taken before the total is stored in the same map, or the total would count as one more end.
  const double total_ie = mean_damage(impact_report);
  impact_report[TOTAL_IE] = total_ie;
  return impact_report;
}

}  // namespace orrivane
