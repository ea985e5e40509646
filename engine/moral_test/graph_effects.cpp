/*
 * Carries the outcome of a test into the graph: the verdict onto its trace, the impacts onto the
 * weights of the ends, or a reset onto all ends at once. The first two run inside guarded and
 * report failure as false, so a caller that needs the write must check the result. The reset has
 * no such guard, and its errors reach the caller.
 */
#include "engine/moral_test/graph_effects.h"

#include "engine/core/manifold_upkeep.h"
#include "engine/moral_test/ratings.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto SETTLE_TRACE = "MATCH (m:ManifoldPoint {id: $id}) SET m.verdict = $verdict, m.status = $verdict";

// Only a tenth of the impact lands: -0.5 lowers a weight by 0.05. An id that matches no BasalEnd
// drops out at the MATCH without an error.
constexpr auto SHIFT_WEIGHTS = R"(
    UNWIND $impacts AS item MATCH (b:BasalEnd) WHERE b.id = item.id SET b.weight = b.weight + item.impact * 0.1)";

// The weight is not among the properties set, so shifts applied earlier outlive the reset.
constexpr auto RECENTRE_ENDS = R"(
    MATCH (b:BasalEnd)
    SET b.integrity = 1.0, b.structural_weight = 0.1, b.strain = 0.0, b.last_paradigm_shift = $now, b.shift_reason = $reason
    RETURN count(b) AS nodes_updated)";

/// One for each end: a statement that sets a node twice may not see its own first write.
Json summed_by_end(const ImpactList& impact_list) {
  // Items of -0.5 and 0.2 for the same end become a single -0.3, which moves its weight by -0.03.
  OrderedMap<double> sums;
  for (const ImpactItem& item : impact_list) sums[item.id] += item.impact;
  return lists::map(sums, [](const auto& sum) { return Json{{"id", sum.first}, {"impact", sum.second}}; });
}

}  // namespace

bool finalize_manifold_point_verdict(KuzuDriver& driver, std::string_view trace_id, Verdict verdict) {
  if (trace_id.empty()) return false;
  return guarded(fmt::format("[TRACE FINALISE ERROR]: {} -> {}: ", trace_id, verdict), [&] {
    driver.conn().execute(SETTLE_TRACE, {{"id", trace_id}, {"verdict", verdict}});
  });
}

bool apply_teleological_impact(KuzuDriver& driver, const ImpactList& impact_list) {
  if (impact_list.empty()) return true;
  return guarded("[PHYSICS ERROR]: Failed to commit teleological impact: ", [&] {
    driver.conn().execute(SHIFT_WEIGHTS, {{"impacts", summed_by_end(impact_list)}});
    // Printed only after the write went through, and from the unsummed items: an end rated twice
    // gets two lines. The figure is the full impact, not the tenth that was added.
    for (const ImpactItem& item : impact_list) {
      console::line("  [METABOLISM]: {} shifted by {} ({})", item.id, number::shortest(item.impact),
                    text::or_else(item.reason, DEFAULT_REASON));
    }
  });
}

std::int64_t execute_epistemic_rewrite(KuzuDriver& driver, std::string_view intent_summary) {
  const std::int64_t count =
      driver.conn().execute(RECENTRE_ENDS, {{"now", _now_ms()}, {"reason", intent_summary}}).count("nodes_updated");
  // Has to follow the reset, so that the geometry is derived from the new values.
  recalculate_holarchic_geometry(driver);
  console::line("[!] REVOLUTION COMPLETE: {} BasalEnds re-centered.", count);
  console::line("[!] REASON: {}", intent_summary);
  return count;
}

}  // namespace orrivane
