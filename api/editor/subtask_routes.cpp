/*
 * Lists the Leaves that can take sub-tasks, proposes how a new sub-task could be wired, and stores
 * the one that the person settles on. The proposal and the commit are separate requests: the first
 * writes nothing, and the second takes its name, description and ends from the request without
 * looking at the proposal. Only the commit asks for a writable graph. Reads that merely enrich a
 * reply may fail quietly, while the parent Leaf has to exist.
 */
#include <unordered_set>

#include "api/core/graphs.h"
#include "api/core/who_pays.h"
#include "api/editor/edges.h"
#include "api/editor/guards.h"
#include "api/editor/nodes.h"
#include "api/editor/routes.h"
#include "engine/graph_building/subtask_wiring.h"
#include "graph_store/upsert.h"
#include "support/crypto.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(SubtaskWireRequest,
               (std::string, session_id),
               (std::string, parent_id),
               (std::string, name),
               (std::string, description, ""));

ORRIVANE_MODEL(SubtaskCommitRequest,
               (std::string, session_id),
               (std::string, parent_id),
               (std::string, name),
               (std::string, description, ""),
               (std::vector<std::string>, basal_connections, std::vector<std::string>()));

constexpr auto LEAVES = "MATCH (p:Project) RETURN p.id AS id, p.name AS name, p.desc_text AS description";
constexpr auto SUBTASK_IDS = "MATCH (:Project)-[:CONTAINS]->(s:Project) RETURN s.id AS id";
constexpr auto END_IDS = "MATCH (:Project {id: $id})-[:FURTHERS]->(b:BasalEnd) RETURN b.id AS id";

/// A Leaf that no other contains; what the graph leaves unset stays null.
ORRIVANE_MODEL(TopLevelProject,
               (std::string, id),
               (std::optional<std::string>, name),
               (std::optional<std::string>, description));
ORRIVANE_MODEL(TopLevelProjects, (std::vector<TopLevelProject>, projects));
ORRIVANE_MODEL(SubtaskCandidate, (E2Candidate, candidate));
ORRIVANE_MODEL(SubtaskCommitted, (bool, ok), (std::string, subtask_id));

// A failed query looks the same as one without rows, so this suits only callers that can go on
// without the ids.
std::vector<std::string> ids_or_none(KuzuDriver& driver, std::string_view statement, const Params& params = {}) try {
  return driver.conn().execute(statement, params).texts("id");
} catch (const GraphError&) {
  return {};
}

std::optional<std::string> text_or_null(const Row& row, std::string_view column) {
  return row.is_null(column) ? std::nullopt : std::optional(row.text(column));
}

TopLevelProjects explore_projects(const std::string& session_id) {
  const auto driver = driver_of(*_session_or_404(session_id));
  const std::vector<std::string> contained = ids_or_none(*driver, SUBTASK_IDS);
  // A set, because it is asked once for each Leaf in the graph.
  const std::unordered_set<std::string> subtasks(contained.begin(), contained.end());
  TopLevelProjects reply;
  for (const Row& leaf : driver->conn().execute(LEAVES)) {
    // If the ids of the sub-tasks could not be read the set is empty, and sub-tasks are then
    // listed among the top-level projects instead of the request failing.
    if (subtasks.contains(leaf.text("id"))) continue;
    reply.projects.push_back(
        {.id = leaf.text("id"), .name = text_or_null(leaf, "name"), .description = text_or_null(leaf, "description")});
  }
  return reply;
}

SubtaskCandidate explore_subtask_wire(const SubtaskWireRequest& request) {
  const auto driver = driver_of(*session_in_use(request.session_id));
  const Row parent = leaf_or_404(*driver, request.parent_id);
  const E2Candidate candidate = run_subtask_wiring({
      .parent_name = parent.text("name"),
      .parent_description = parent.text("description"),
      .parent_basal_ids = ids_or_none(*driver, END_IDS, {{"id", request.parent_id}}),
      .subtask_name = request.name,
      .subtask_description = request.description,
  });
  return {.candidate = candidate};
}

SubtaskCommitted explore_subtask_commit(const SubtaskCommitRequest& request) {
  const auto driver = writable_graph(*session_in_use(request.session_id), request.parent_id);
  Connection& conn = driver->conn();
  // The parent must still be there when it gets its sub-task.
  const auto held = conn.lock();
  // Read before the name is checked: with both an unknown parent and a blank name, the reply is
  // 404 and not 400.
  const Row parent = leaf_or_404(*driver, request.parent_id);
  const std::string name = required_name(request.name);

  const std::string id = "project_" + crypto::random_hex(8);
  const std::int64_t now = _now_ms();
  // Ownership is taken from the parent and not from the session, so a sub-task belongs to whoever
  // the parent Leaf belongs to.
  const Params subtask{
      {"name", name},
      {"desc_text", text::strip(request.description)},
      {"attributed_by", parent.text("attributed_by")},
      {"contributor", parent.text("contributor")},
      {"status", "ACTIVE"},
      {"created_at", now},
  };
  upsert_node(conn, "Project", id, subtask);
  // The node has to exist before this edge, and the edge is what makes it a sub-task:
  // `explore_projects` tells sub-tasks from top-level Leaves by CONTAINS alone.
  upsert_rel(conn, "Project", request.parent_id, "CONTAINS", "Project", id, {{"created_at", now}});
  for (const std::string& end : request.basal_connections) {
    // Guarded one by one, so that an end whose edge fails is logged and the others are still
    // tried. The reply is `ok` all the same, since the sub-task and its place under the parent are
    // already stored.
    guarded(fmt::format("[SUBTASK COMMIT]: FURTHERS edge failed for {}: ", end), [&] {
      upsert_rel(conn, "Project", id, "FURTHERS", "BasalEnd", end,
                 {{"weight", LEAF_FURTHERS_END.default_weight}, {"created_at", now}});
    });
  }
  return {.ok = true, .subtask_id = id};
}

}  // namespace

http::Routes subtask_routes() {
  return {
      {"GET", "/explore/projects?session_id", explore_projects},
      {"POST", "/explore/subtask", explore_subtask_wire, {404, 502}},
      {"POST", "/explore/subtask/commit", explore_subtask_commit, {400, 403, 404, 423}},
  };
}

}  // namespace orrivane
