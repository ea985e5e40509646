/*
 * Writes and removes the edges that start at a Leaf. Apart from the one that always refuses, the
 * handlers first look up the session, then ask for a writable graph with the Leaf's id, and only
 * then read the requested connections or touch an edge. An EdgeKind tells the shared edge
 * functions which relation and target are meant. Commits answer with the number of edges written,
 * removals with a plain acknowledgement.
 */
#include "api/core/who_pays.h"
#include "api/editor/edges.h"
#include "api/editor/guards.h"
#include "api/editor/routes.h"
#include "engine/core/manifold_upkeep.h"
#include "support/console.h"

namespace orrivane {
namespace {

Wired wire_commit(const std::string& node_id, const WireCommitRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  // The driver is fetched in a statement of its own, so a refusal by the guard comes before any
  // complaint about the list of connections.
  return wired(_write_furthers_edges(*driver, LEAF_FURTHERS_END, node_id, read_connections(request.basal_connections)));
}

Wired hinders_commit(const std::string& node_id, const WireCommitRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  const int written = write_edges(*driver, LEAF_HINDERS_END, node_id, read_connections(request.basal_connections),
                                  fmt::format("[hinders-commit] HINDERS {}→", node_id));
  // Comes after the edges, so that the geometry is worked out with them in place.
  recalculate_holarchic_geometry(*driver);
  return wired(written);
}

Wired leaf_branch_wire(const std::string& node_id, const WireCommitRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  const int written =
      _write_furthers_edges(*driver, LEAF_FURTHERS_BRANCH, node_id, read_connections(request.basal_connections));
  recalculate_holarchic_geometry(*driver);
  return wired(written);
}

// Throws before it looks at the session or the node, so the answer is 410 whatever the request
// names. The return type is there for the route table, and no value is ever returned.
Json leaf_branch_hinders_commit(const std::string& /*node_id*/, const WireCommitRequest& /*request*/) {
  throw http::Error(410, "Leaf→Branch HINDERS is not permitted. Leaves may only hinder other Leaves.");
}

Wired project_hinders_commit(const std::string& node_id, const WireCommitRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  std::vector<ConnectionItem> others = read_connections(request.basal_connections);
  // A Leaf can't hinder itself. For node "a", the targets "a" and "b" leave only "b"; its own id
  // is dropped without an error and doesn't enter the count.
  std::erase_if(others, [&](const ConnectionItem& target) { return target.id == node_id; });
  const int written =
      write_edges(*driver, LEAF_HINDERS_LEAF, node_id, others, fmt::format("[project-hinders] {}⊗", node_id));
  recalculate_holarchic_geometry(*driver);
  return wired(written);
}

// Shared by the two removals that log what they do. The guard is passed outside the `try`, so its
// refusals are not logged here as failed removals.
Edited remove_edge_to_end(const EdgeKind& kind, std::string_view tag, const std::string& node_id,
                          const std::string& fen_id, const std::string& session_id) {
  const auto driver = writable_graph(*session_in_use(session_id), node_id);
  try {
    remove_edge(*driver, kind, node_id, fen_id);
  } catch (const GraphError& error) {
    console::line("{} Failed {}→{}: {}", tag, node_id, fen_id, error.what());
    // A bare `throw` passes on the same exception, so the caller sees the GraphError as if it had
    // not been caught.
    throw;
  }
  console::line("{} Removed {} {}→{}", tag, kind.rel, node_id, fen_id);
  return EDITED;
}

Edited wire_delete(const std::string& node_id, const std::string& fen_id, const std::string& session_id) {
  return remove_edge_to_end(LEAF_FURTHERS_END, "[wire-delete]", node_id, fen_id, session_id);
}

Edited hinders_delete(const std::string& node_id, const std::string& fen_id, const std::string& session_id) {
  return remove_edge_to_end(LEAF_HINDERS_END, "[hinders-delete]", node_id, fen_id, session_id);
}

// The edge kind is a template argument, so that each instance is a plain function with the three
// parameters that a route fills in, and can stand in the table below.
template <const EdgeKind& KIND>
Edited edge_delete(const std::string& node_id, const std::string& target_id, const std::string& session_id) {
  // The driver is a temporary that lives until the end of this statement, and so through the
  // removal.
  remove_edge(*writable_graph(*session_in_use(session_id), node_id), KIND, node_id, target_id);
  return EDITED;
}

}  // namespace

http::Routes wiring_routes() {
  // The numbers are the error statuses that a route declares. Commits list 422 and removals don't,
  // as they read no list of connections. Branch hinders can still be removed although new ones are
  // refused.
  return {
      {"POST", "/nodes/{node_id}/wire-commit", wire_commit, {403, 422, 423}},
      {"DELETE", "/nodes/{node_id}/wire/{fen_id}?session_id", wire_delete, {403, 423}},
      {"POST", "/nodes/{node_id}/hinders-commit", hinders_commit, {403, 422, 423}},
      {"DELETE", "/nodes/{node_id}/hinders/{fen_id}?session_id", hinders_delete, {403, 423}},
      {"POST", "/nodes/{node_id}/branch-wire", leaf_branch_wire, {403, 422, 423}},
      {"DELETE", "/nodes/{node_id}/branch/{branch_id}?session_id", edge_delete<LEAF_FURTHERS_BRANCH>, {403, 423}},
      {"POST",
       "/nodes/{node_id}/branch-hinders-commit",
       leaf_branch_hinders_commit,
       {410},
       http::Route::DESCRIBED,
       "Always refused with 410: a Leaf hinders only other Leaves."},
      {"DELETE",
       "/nodes/{node_id}/branch-hinders/{branch_id}?session_id",
       edge_delete<LEAF_HINDERS_BRANCH>,
       {403, 423}},
      {"POST", "/nodes/{node_id}/project-hinders-commit", project_hinders_commit, {403, 422, 423}},
      {"DELETE", "/nodes/{node_id}/project-hinders/{target_id}?session_id", edge_delete<LEAF_HINDERS_LEAF>, {403, 423}},
  };
}

}  // namespace orrivane
