#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"
#include "session/session.h"

/// Finishing with a Leaf. The writes pass the organisation's guard first and throw its http::Error, or a GraphError.
/// An unknown id is no error.
namespace orrivane {

/// `action` is "complete" or "release"; any other is an http::Error with status 400. Edges and sub-tasks stay.
void retire_node(const OrrivaneSession& session, std::string_view node_id, std::string_view action);

/// Removes the Leaf and its direct sub-tasks, whoever's those are, with all their edges.
void delete_node(const OrrivaneSession& session, std::string_view node_id);

/// Which Boughs releasing the Leaf would leave less connected. Empty when it joins none across the graph's weakest
/// division, or when that can't be found out.
std::string _release_structural_note(KuzuDriver& driver, std::string_view node_id);

}  // namespace orrivane
