#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "graph_store/upsert.h"

/// Writes one end with its wiring. Each writer prints what it did and throws nothing for the store. It returns the
/// number of FURTHERS edges written, or nothing when the node itself could not be. A failed edge costs only that edge.
/// Where the id exists already, the name and the description are replaced and the rest is kept.
namespace orrivane {

struct EndToCommit {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> basal_ids;
  std::string contributor_id;
};

/// A Branch, which furthers only the first of its basal ends.
std::optional<int> _e2_commit_branch_node(KuzuDriver& driver, const EndToCommit& branch);

/// An active Leaf, which furthers all of its basal ends and hinders those of `hinders_ids`.
std::optional<int> _e2_commit_project_node(KuzuDriver& driver, const EndToCommit& leaf,
                                           const std::vector<std::string>& hinders_ids = {});

/// `wanted` when the table has no such id, else the first that is free with "_2", "_3" and so on appended. Hold the
/// connection's lock until the node is written. Throws GraphError.
std::string free_node_id(Connection& conn, std::string_view label, const std::string& wanted);

/// Writes the edge from a node to a basal end, or sets its properties again. Throws GraphError, also when there is no
/// such basal end.
void wire_to_basal_end(Connection& conn, std::string_view label, std::string_view id, std::string_view rel,
                       std::string_view basal_id, const Params& create_props,
                       const UpdateProps& update_props = std::nullopt);

}  // namespace orrivane
