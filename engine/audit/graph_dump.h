#pragma once

#include <string>

#include "graph_store/driver.h"

/// A person's graph as the audit and the audit chat show it to the model. Only active Leaves count, and a Leaf without
/// a status is active.
namespace orrivane {

/// One row to an edge.
struct AuditGraphDump {
  KuzuResult branches;     ///< id, name, description, bough_id, weight
  KuzuResult leaf_branch;  ///< id, name, description, branch_id, branch_name, weight
  KuzuResult leaf_bough;   ///< id, name, description, bough_id, weight
  KuzuResult hinders;      ///< from_name, to_name, weight; between Leaves of any status
};

/// Throws GraphError.
AuditGraphDump _build_audit_graph_dump(KuzuDriver& driver);

/// Everything, with ids and weights.
std::string _format_audit_graph(const AuditGraphDump& dump);

/// Only the names of the Branches and the Leaves, and what they hang from. Throws GraphError.
std::string _build_audit_chat_graph_summary(KuzuDriver& driver);

}  // namespace orrivane
