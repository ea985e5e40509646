#pragma once

#include <optional>
#include <string_view>

#include "graph_store/connection.h"

namespace orrivane {

/// What to write on a node or an edge that exists already. By default the creation properties are written again.
using UpdateProps = std::optional<Params>;

/// Leaves what exists as it is. (A bare `{}` would mean the default.)
inline const UpdateProps KEEP_EXISTING = Params{};

/// Creates the node with `create_props`, or updates it. An `id` among the properties is ignored, and properties that
/// aren't named keep their values. The check and the write are one step, so overlapping calls leave one node.
/// Throws GraphError, before anything is sent when the table or a property is not in the schema.
void upsert_node(Connection& conn, std::string_view label, std::string_view pk_val, const Params& create_props,
                 const UpdateProps& update_props = std::nullopt);

/// The same for the edge of one type from one node to another. When either node is missing, nothing is written and
/// the result is false.
bool upsert_rel(Connection& conn, std::string_view from_label, std::string_view from_id, std::string_view rel_type,
                std::string_view to_label, std::string_view to_id, const Params& create_props = {},
                const UpdateProps& update_props = std::nullopt);

bool node_exists(Connection& conn, std::string_view label, std::string_view id);

}  // namespace orrivane
