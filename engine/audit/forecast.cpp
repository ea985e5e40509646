/*
 * Flattens the two optional summaries into one ManifoldForecast node. A summary that is absent is
 * replaced by its default-constructed value, so with only a VetoAxis the node records a
 * connectivity of 0.0, "STABLE" and two empty sides.
 */
#include "engine/audit/forecast.h"

#include "graph_store/upsert.h"
#include "support/crypto.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {

void write_manifold_forecast(KuzuDriver& driver, const std::optional<FiedlerSplit>& fiedler,
                             const std::optional<VetoAxis>& pca, std::string_view verdict_context,
                             Track orrivane_mode) {
  if (!fiedler && !pca) return;
  const FiedlerSplit split = fiedler.value_or(FiedlerSplit{});
  const VetoAxis axis = pca.value_or(VetoAxis{});
  guarded("[FORECAST WRITE ERROR]: ", [&] {
    // The random id gives each call a node of its own instead of updating an earlier one.
    upsert_node(driver.conn(), "ManifoldForecast", "forecast_" + crypto::random_hex(12),
                {{"timestamp_ms", _now_ms()},
                 {"verdict_context", verdict_context},
                 {"fiedler_val", split.algebraic_connectivity},
                 {"bisection_risk", split.bisection_risk},
                 {"fault_line_a", json::spaced(split.side_a)},
                 {"fault_line_b", json::spaced(split.side_b)},
                 {"pca_axis", json::spaced(lists::map(axis.top_nodes, &std::pair<std::string, double>::first))},
                 {"pc1_variance", axis.pc1_variance},
                 {"veto_count", axis.veto_count},
                 {"orrivane_mode", name_of(orrivane_mode)}});
  });
}

}  // namespace orrivane
