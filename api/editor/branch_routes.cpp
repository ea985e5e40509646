/*
 * Serves the requests that create, wire, rename and delete a Branch by hand. Each handler gets the
 * session's graph through the write guard, which throws before anything is changed, and
 * recalculates the geometry after it has touched edges. Creation names no node to the guard,
 * because there is none yet whose owner could be checked; the other handlers name the Branch.
 */
#include "api/core/session_track.h"
#include "api/core/who_pays.h"
#include "api/editor/edges.h"
#include "api/editor/guards.h"
#include "api/editor/routes.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/graph_building/end_commit.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(BranchCreateRequest,
               (std::string, session_id),
               (std::string, name),
               (std::optional<std::string>, description, ""),
               (ConnectionList, basal_connections, ConnectionList()));

std::shared_ptr<KuzuDriver> graph_to_edit(const std::string& session_id, std::string_view branch_id) {
  // The session is needed only while the guard runs; the shared pointer keeps the graph alive for
  // the handler afterwards.
  return writable_graph(*session_in_use(session_id), branch_id, NodeKind::BRANCH);
}

Created branch_create(const BranchCreateRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  const auto driver = writable_graph(*session);
  const std::string name = required_name(request.name);
  // Name and Bough are both checked before the first write, so a refused request leaves no Branch
  // behind.
  const ConnectionItem bough = _require_single_bough(request.basal_connections);

  const std::int64_t now = _now_ms();
  const Params branch{
      {"name", name},
      {"desc_text", text::strip(request.description.value_or(""))},
      {"attributed_by", acting_member(*session)},
      {"category", "personal"},
      {"integrity", 1.0},
      {"vitality", 1.0},
      {"created_at", now},
  };
  std::string id;
  {
    // Two members who name a Branch alike in one millisecond each get a Branch of their own.
    const auto held = driver->conn().lock();
    id = free_node_id(driver->conn(), "PersonalEnd", fmt::format("BRANCH_{}_{}", id_key(name), now));
    upsert_node(driver->conn(), "PersonalEnd", id, branch);
  }
  _write_branch_bough_wiring(*driver, id, bough);
  recalculate_holarchic_geometry(*driver);
  console::line("[branches/create] Created {} wired to {}", id, bough.id);
  return {.ok = true, .id = id};
}

Wired branch_wire_commit(const std::string& branch_id, const WireCommitRequest& request) {
  const auto driver = graph_to_edit(request.session_id, branch_id);
  // Replaces the Branch's Bough rather than adding a second one, so `written` is 1, or 0 when the
  // new edge was not made.
  const int written = _write_branch_bough_wiring(*driver, branch_id, _require_single_bough(request.basal_connections));
  recalculate_holarchic_geometry(*driver);
  return wired(written);
}

Edited branch_wire_delete(const std::string& branch_id, const std::string& fen_id, const std::string& session_id) {
  // No recalculation follows here, because `remove_edge` does it itself.
  remove_edge(*graph_to_edit(session_id, branch_id), BRANCH_FURTHERS_END, branch_id, fen_id);
  return EDITED;
}

Edited patch_branch(const std::string& branch_id, const NodePatchRequest& request) {
  const auto driver = graph_to_edit(request.session_id, branch_id);
  rename_node(*driver, NodeKind::BRANCH, branch_id, request.name, request.description);
  return EDITED;
}

Edited branch_delete(const std::string& branch_id, const std::string& session_id) {
  const auto driver = graph_to_edit(session_id, branch_id);
  // DETACH takes the Branch's edges along, those from Leaves included; Cypher refuses a plain
  // DELETE while a node still has edges.
  driver->conn().execute("MATCH (b:PersonalEnd {id: $id}) DETACH DELETE b", {{"id", branch_id}});
  recalculate_holarchic_geometry(*driver);
  return EDITED;
}

}  // namespace

// A handler's parameters stand in the order of the path, followed by the query. Where all of them
// are strings, as in `branch_wire_delete`, a swapped pair would still compile, so change path and
// signature together.
http::Routes branch_routes() {
  return {
      {"POST", "/branches/create", branch_create, {400, 403, 422, 423}},
      {"POST", "/branches/{branch_id}/wire-commit", branch_wire_commit, {403, 422, 423}},
      {"DELETE", "/branches/{branch_id}/wire/{fen_id}?session_id", branch_wire_delete, {403, 423}},
      {"PATCH", "/branches/{branch_id}", patch_branch, {400, 403, 404, 423}},
      {"DELETE", "/branches/{branch_id}?session_id", branch_delete, {403, 423}},
  };
}

}  // namespace orrivane
