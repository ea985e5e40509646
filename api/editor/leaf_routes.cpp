/*
 * Serves the requests that create, rename, retire, delete, restore and suggest wiring for a Leaf.
 * Creation does its checks and prepares the node first, then looks up the Branches and writes the
 * Leaf and its edges under one hold of the graph's lock, and recalculates the geometry last.
 * Renaming and restoring pass the write guard with the Leaf's id. Retiring and deleting hand the
 * session on to functions that find the graph themselves. A wiring suggestion is only returned to
 * the client.
 */
#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/editor/commitment.h"
#include "api/editor/guards.h"
#include "api/editor/retirement.h"
#include "api/editor/routes.h"
#include "api/editor/suggestion.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/graph_building/end_commit.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// `hinders_connections` is accepted and not used: those edges have routes of their own.
ORRIVANE_MODEL(NodeCreateRequest,
               (std::string, session_id),
               (std::string, name),
               (std::optional<std::string>, description, ""),
               (std::optional<std::string>, contributor, ""),
               (ConnectionList, basal_connections, ConnectionList()),
               (ConnectionList, branch_connections, ConnectionList()),
               (ConnectionList, hinders_connections, ConnectionList()));

// An absent description stays nullopt instead of becoming empty text, so that `rename_node` can
// tell "not sent" from "cleared".
ORRIVANE_MODEL(UpdateProjectRequest,
               (std::string, session_id),
               (std::string, project_id),
               (std::string, name),
               (std::optional<std::string>, description, std::nullopt));

// `action` has no default, so a dry run must send it too, although only the real run reads it.
ORRIVANE_MODEL(NodeRetireRequest,
               (std::string, session_id),
               (std::string, action),
               (bool, dry_run, false));

ORRIVANE_MODEL(WireSuggestRequest, (std::string, session_id));
ORRIVANE_MODEL(WireSuggestion,
               (std::string, node_id),
               (std::string, name),
               (std::vector<ConnectionItem>, basal_connections));

Created create_node(const NodeCreateRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  const auto driver = writable_graph(*session);
  const std::string name = required_name(request.name);
  const std::string description = request.description.value_or("");
  // In an organisation the owner is the session's own tag and the request's `contributor` is
  // ignored, so a member can't enter a Leaf under another's name. Elsewhere the request names the
  // contributor.
  const std::string owner =
      is_organisation(*session) ? session->contributor_tag : text::strip(request.contributor.value_or(""));

  const auto errors = _validate_commitment(name, description, owner, track_of(*session), request.basal_connections);
  if (!errors.empty()) {
    throw http::Error(422, {{"message", "Commitment entry does not meet the required form."}, {"errors", errors}});
  }
  // Both lists are read before the first write, because a weight that is no number throws 422 and
  // must not leave a half-wired Leaf.
  const std::vector<ConnectionItem> boughs = read_connections(request.basal_connections);
  const std::vector<ConnectionItem> branches = read_connections(request.branch_connections);

  const std::int64_t now = _now_ms();
  Params leaf = new_leaf(name, text::strip(description), owner, now);
  // Computed before the lock is taken, so that others don't wait on it. The vector is stored as
  // JSON text.
  leaf["embedding"] = json::spaced(meaning_of(name + ". " + description));
  leaf["tasks_json"] = "{}";
  std::string id;
  int bough_wired = 0;
  int branch_wired = 0;
  {
    // Two members who name a Leaf alike in one millisecond each get a Leaf of their own. A Branch deleted since the
    // page read the graph, in another tab say, would leave the Leaf without it unseen: it is looked for under the same
    // hold as the Leaf and its edges are written, so that it can't go in between.
    const auto held = driver->conn().lock();
    for (const ConnectionItem& branch : branches) {
      if (!node_exists(driver->conn(), "PersonalEnd", branch.id)) {
        // Nothing has been written yet at this point, and the exception releases the lock as it
        // leaves the block.
        throw http::Error(409,
                          "That Branch is no longer in your graph, so the Leaf was not added. Choose another "
                          "Branch, or none.");
      }
    }
    id = free_node_id(driver->conn(), "Project", fmt::format("MAN_{}_{}", id_key(name), now));
    // The Leaf has to be stored before its edges: an edge with an end that names no node is not
    // made.
    upsert_node(driver->conn(), "Project", id, leaf);
    bough_wired = _write_furthers_edges(*driver, LEAF_FURTHERS_END, id, boughs);
    branch_wired = _write_furthers_edges(*driver, LEAF_FURTHERS_BRANCH, id, branches);
  }
  // One edge is enough: with two Boughs of which one failed, and no Branch, the sum is 1 and the
  // geometry is recalculated. A Leaf that got no edge skips it.
  if (bough_wired + branch_wired > 0) recalculate_holarchic_geometry(*driver);
  console::line("[nodes/create] Created {} (bough_wired={}, branch_wired={})", id, bough_wired, branch_wired);
  return {.ok = true, .id = id};
}

Edited update_project(const UpdateProjectRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), request.project_id);
  rename_node(*driver, NodeKind::LEAF, request.project_id, request.name, request.description);
  return EDITED;
}

// Does the same renaming as `update_project`, but takes the id from the path. A failure in the
// graph is printed here and thrown on, so the client still gets an error.
Edited patch_node(const std::string& node_id, const NodePatchRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  try {
    rename_node(*driver, NodeKind::LEAF, node_id, request.name, request.description);
  } catch (const GraphError& error) {
    console::line("[patch-node] FAILED: {}", error.what());
    throw;
  }
  return EDITED;
}

Json retire_leaf(const std::string& node_id, const NodeRetireRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  // A dry run passes the same guard as a write, so it can answer 403 or 423 although it changes
  // nothing. `retire_node` is not reached, and the note is worked out from the graph as it stands.
  if (request.dry_run) {
    const std::string note = _release_structural_note(*writable_graph(*session, node_id), node_id);
    return {{"ok", true}, {"dry_run", true}, {"structural_note", note}};
  }
  retire_node(*session, node_id, request.action);
  return EDITED;
}

Edited delete_leaf(const std::string& node_id, const std::string& session_id) {
  delete_node(*session_in_use(session_id), node_id);
  return EDITED;
}

// The request type is borrowed from the suggestion route, since the session's id is all that
// either needs in its body.
Edited restore_node(const std::string& node_id, const WireSuggestRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), node_id);
  (void)leaf_or_404(*driver, node_id);
  // A MATCH that finds nothing succeeds without a word, which is why the Leaf is looked up first.
  // The status is set whatever it was before, so restoring an active Leaf is no error.
  driver->conn().execute("MATCH (p:Project {id: $id}) SET p.status = 'ACTIVE'", {{"id", node_id}});
  recalculate_holarchic_geometry(*driver);
  return EDITED;
}

WireSuggestion wire_suggest(const std::string& node_id, const WireSuggestRequest& request) {
  // Takes the graph without the write guard, so a suggestion can be had for another member's Leaf
  // and while the graph is locked. That is why the route lists neither 403 nor 423.
  const auto driver = driver_of(*session_in_use(request.session_id));
  const Row leaf = leaf_or_404(*driver, node_id);
  // A Leaf without a name is presented to the model, and in the reply, by its id.
  const std::string name = text::or_else(leaf.text("name"), node_id);
  const std::vector<ConnectionItem> ends = suggest_wiring(*driver, name, leaf.text("description"));
  // An empty list is reported as a model that gave no answer, so a successful reply has at least
  // one end in it.
  if (ends.empty()) throw model_unanswered("No wiring was suggested");
  return {.node_id = node_id, .name = name, .basal_connections = ends};
}

constexpr auto ABOUT_UPDATE = "Update a Project node's name (and optionally description) after E2 write.";
constexpr auto ABOUT_RETIRE =
    "Complete or release a Leaf. A dry run writes nothing and answers {ok: true, dry_run: true, structural_note: text, "
    "empty when there is nothing to say}; otherwise the reply is {ok: true}.";

}  // namespace

// The statuses beside each handler are the errors it declares. Keep them in step with the guards
// and checks that the handler calls: 409, for instance, stands only at creation, where a chosen
// Branch may have gone.
http::Routes leaf_routes() {
  return {
      {"POST", "/nodes/create", create_node, {400, 403, 409, 422, 423}},
      {"POST", "/explore/project/update", update_project, {400, 403, 404, 423}, http::Route::DESCRIBED, ABOUT_UPDATE},
      {"PATCH", "/nodes/{node_id}", patch_node, {400, 403, 404, 423}},
      {"POST", "/nodes/{node_id}/retire", retire_leaf, {400, 403, 404, 423}, http::Route::DESCRIBED, ABOUT_RETIRE},
      {"DELETE", "/nodes/{node_id}?session_id", delete_leaf, {403, 423}},
      {"POST", "/nodes/{node_id}/restore", restore_node, {403, 404, 423}},
      {"POST", "/nodes/{node_id}/wire-suggest", wire_suggest, {404, 502}},
  };
}

}  // namespace orrivane
