#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// One structural problem, as the model wrote it and unchecked. It always has `id` and `status`, and is asked to have
/// `type`, `severity`, `title`, `explanation`, `nodes_involved`, `proposal` and `fix_actions`, the ordered repair plan.
/// Only a finding whose `status` is "pending" is open. The model's own `id` stays; one that we number never takes an id
/// that the model gave another finding.
using AuditFinding = Json;

struct AuditResult {
  std::vector<AuditFinding> findings;
  std::optional<std::string> error;  ///< Why the model gave no audit. Without it, no findings means a clean graph.
  bool unread = false;               ///< With `error`: a reply came, but it held no audit.
};

/// Has the model look for redundant Branches, misplaced wiring, thin Boughs and wrong HINDERS edges, in one call.
/// Nothing is written. Throws GraphError when the graph can't be read.
AuditResult run_graph_coherence_audit(KuzuDriver& driver);

}  // namespace orrivane
