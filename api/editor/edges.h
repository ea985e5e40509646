#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/editor/nodes.h"

/// The edges that a person draws and removes by hand.
namespace orrivane {

struct EdgeKind {
  NodeKind from;
  std::string_view rel;
  NodeKind to;
  double default_weight;
};

inline constexpr EdgeKind LEAF_FURTHERS_END{NodeKind::LEAF, "FURTHERS", NodeKind::END, 0.5};
inline constexpr EdgeKind LEAF_FURTHERS_BRANCH{NodeKind::LEAF, "FURTHERS", NodeKind::BRANCH, 0.7};
inline constexpr EdgeKind BRANCH_FURTHERS_END{NodeKind::BRANCH, "FURTHERS", NodeKind::END, 0.7};
inline constexpr EdgeKind LEAF_HINDERS_END{NodeKind::LEAF, "HINDERS", NodeKind::END, 0.5};
inline constexpr EdgeKind LEAF_HINDERS_LEAF{NodeKind::LEAF, "HINDERS", NodeKind::LEAF, 0.5};
/// Only older graphs have these.
inline constexpr EdgeKind LEAF_HINDERS_BRANCH{NodeKind::LEAF, "HINDERS", NodeKind::BRANCH, 0.5};

/// As a client sends them: each item is an id, or a record with "id" and perhaps "weight".
using ConnectionList = std::vector<Json>;

/// The list names the targets, of whatever kind the route wires to.
ORRIVANE_MODEL(WireCommitRequest,
               (std::string, session_id),
               (ConnectionList, basal_connections));

/// The reply to it.
ORRIVANE_MODEL(Wired, (bool, ok), (std::int64_t, written));
inline Wired wired(int written) { return {.ok = true, .written = written}; }

struct ConnectionItem {
  std::string id;
  std::optional<double> weight;  ///< In any range.
};
ORRIVANE_TO_JSON(ConnectionItem, id, weight)

/// The id in an item as it was sent; null for a record without one.
const Json& connection_id(const Json& item);

/// The items that have an id. Throws an http::Error with status 422 for a weight that is no number, so read every list
/// of a request before its first write.
std::vector<ConnectionItem> read_connections(const ConnectionList& items);

/// The one end that a Branch is to further. Throws an http::Error with status 422 unless exactly one item has an id,
/// and that is a basal end's.
ConnectionItem _require_single_bough(const ConnectionList& basal_connections);

/// Adds an edge to each target, or gives the one that exists its new weight; other edges stay. A write that fails is
/// printed as `failure_tag`, the target and the error. Returns how many didn't fail, which counts a target that doesn't
/// exist.
int write_edges(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id,
                const std::vector<ConnectionItem>& connections, std::string_view failure_tag);

/// `write_edges` for the kinds that further.
int _write_furthers_edges(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id,
                          const std::vector<ConnectionItem>& connections);

/// Makes this the only end that the Branch furthers. Returns 1, or 0 when the new edge failed; then the Branch keeps
/// its old edges.
int _write_branch_bough_wiring(KuzuDriver& driver, std::string_view branch_id, const ConnectionItem& bough_item);

/// Removes the edge, if there is one, and recalculates the geometry. Throws GraphError.
void remove_edge(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id, std::string_view to_id);

}  // namespace orrivane
