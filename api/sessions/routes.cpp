/*
 * Serves the HTTP routes that open, close, reset, inspect, empty and back up sessions and their
 * graphs. Apart from creating and closing, each handler first gets a held session from
 * _session_or_404 and works through it, and a refusal leaves a handler as a thrown http::Error.
 * Emptying and backing up both act on the graph's whole file, so both take the lock of the
 * connection for that path first and can't overlap.
 */
#include "api/sessions/routes.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/who_pays.h"
#include "api/editor/guards.h"
#include "api/sessions/open.h"
#include "graph_store/genesis.h"
#include "support/files.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(SessionClosed, (std::string, deleted));
ORRIVANE_MODEL(DialogueReset, (bool, reset));
ORRIVANE_MODEL(GraphDataDeleted, (bool, deleted), (std::string, active_db));
/// The dialogue's place as the state keeps it: each of these may be unset, or of the kind that an older state gave.
ORRIVANE_MODEL(SessionState,
               (std::string, session_id),
               (std::string, orrivane_mode),
               (std::string, contributor_tag),
               (std::string, active_db),
               (Json, phase),
               (Json, depth),
               (Json, affirmed),
               (Json, in_maxim_discovery),
               (std::int64_t, context_turns),
               (double, last_active));

// A false from delete_session becomes the 404, so the id is echoed back only when a session was
// really deleted.
SessionClosed close_session(const std::string& session_id) {
  if (!session_manager.delete_session(session_id)) throw http::Error(404, "Session not found");
  return {.deleted = session_id};
}

// The held session is a temporary here; it lives to the end of the statement, so the hold covers
// the whole of start_over().
DialogueReset reset_determine_dialogue(const std::string& session_id) {
  _session_or_404(session_id)->start_over();
  return {.reset = true};
}

GraphDataDeleted delete_graph_data(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  // A group's graph holds what its locked assessment is to weigh, so it stays whole until that is revealed.
  if (is_organisation(*session)) _assert_org_writable(*session, *driver_of(*session));
  {
    // Under the lock, other requests find the old graph or the seeded new one, never the gap between.
    const auto conn = Connection::to(graph_path(session->active_db));
    const auto held = conn->lock();
    // Deleting and seeding stay inside one locked scope, and the session's own leftovers are
    // cleared only after it, once the new graph stands.
    delete_graph(session->active_db);
    initialize_manifold_schema_kuzu(*driver_of(*session));
  }
  session->reset_after_verdict();
  session->search_context.clear();
  // The opening message composed this block from briefs of the old graph; left in place, it would
  // go on describing what was just deleted.
  session->dialogue_state.erase("_context_block");
  return {.deleted = true, .active_db = session->active_db};
}

http::Download backup_graph(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const Path path = graph_path(session->active_db);
  const auto conn = Connection::to(path);
  const auto held = conn->lock();
  // Looked up only under the lock, so that a deletion through delete_graph_data can't remove the
  // file between this test and the read.
  if (!std::filesystem::exists(path)) throw http::Error(404, "No graph file found — nothing to back up.");

  // A checkpoint folds the write-ahead log into the main database file. The download is that one
  // file, so without this step recent changes could be absent from it.
  conn->execute("CHECKPOINT");
  std::string bytes;
  conn->while_closed([&] { bytes = files::read(path).value(); });
  // A graph file g.db is offered as g_backup_, then the local date and time to the second, then
  // .db; two backups within one second share a name.
  const std::string name = path.stem().string() + clock::format_local("_backup_%Y%m%d_%H%M%S.db");
  return http::download(std::move(bytes), "application/octet-stream", name);
}

SessionState get_session_state(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const Json& state = session->dialogue_state;
  // The four dialogue values are passed on as raw Json, since converting them to fixed types would
  // fail on an unset or older one.
  return {.session_id = session->session_id,
          .orrivane_mode = session->orrivane_mode,
          .contributor_tag = session->contributor_tag,
          .active_db = session->active_db,
          .phase = json::at(state, "current_phase"),
          .depth = json::at(state, "depth"),
          .affirmed = json::at(state, "affirmed"),
          .in_maxim_discovery = json::at(state, "in_maxim_discovery"),
          .context_turns = static_cast<std::int64_t>(session->context_buffer.size()),
          .last_active = session->last_active.load()};
}

}  // namespace

http::Routes session_routes() {
  return {
      {"POST", "/session/create", create_session, {400, 409, 410}},
      {"DELETE", "/session/{session_id}", close_session, {404}},
      {"POST", "/session/{session_id}/reset-determine", reset_determine_dialogue},
      {"DELETE", "/graph/data?session_id", delete_graph_data, {403, 423}},
      {"GET", "/graph/backup?session_id", backup_graph, {404}},
      {"GET", "/session/{session_id}/state", get_session_state},
  };
}

}  // namespace orrivane
