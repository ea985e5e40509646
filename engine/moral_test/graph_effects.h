#pragma once

#include <cstdint>
#include <string_view>

#include "graph_store/driver.h"
#include "physics/impact.h"
#include "physics/verdict.h"

/// What the outcome of a moral test does to a graph.
namespace orrivane {

/// Settles the trace that a test left "PENDING". False for an empty id, and after a failed write, which is printed. An
/// id that names no trace changes nothing and gives true.
bool finalize_manifold_point_verdict(KuzuDriver& driver, std::string_view trace_id, Verdict verdict);

/// Moves each rated end's weight by a tenth of its impact, without any bound, and prints each shift. False when the
/// write failed, which is printed; no weight has changed then.
bool apply_teleological_impact(KuzuDriver& driver, const ImpactList& impact_list);

/// The axiomatic reset: re-centres every basal end, records why, and derives the geometry anew. Returns how many ends
/// there were. Throws GraphError.
std::int64_t execute_epistemic_rewrite(KuzuDriver& driver, std::string_view intent_summary);

}  // namespace orrivane
