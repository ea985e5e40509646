/*
 * Serves the guide chat over HTTP: each handler finds the session by its id, takes the graph's
 * path from `active_db` and passes the work to the turn, the thread or the archive functions. The
 * POST handlers take the session through `session_in_use`, the GET ones through `_session_or_404`.
 * A `HeldSession` that is used within a single expression lasts until that expression ends, so the
 * session stays held for the whole call.
 */
#include "api/guide/routes.h"

#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/unanswered.h"
#include "api/core/usage.h"
#include "api/core/who_pays.h"
#include "api/guide/actions.h"
#include "api/guide/chat_turn.h"
#include "api/guide/history.h"

namespace orrivane {
namespace {

// Also the body for deleting the live thread, which needs nothing but the session.
ORRIVANE_MODEL(ChatHistoryCloseRequest,
               (std::string, session_id));

// `opt_out` defaults to true, so a body with only a session id switches recording off and deletes
// what was recorded.
ORRIVANE_MODEL(ChatHistoryOptOutRequest,
               (std::string, session_id),
               (bool, opt_out, true));

ORRIVANE_MODEL(ChatHistoryContinueRequest,
               (std::string, session_id),
               (std::string, filename));

ORRIVANE_MODEL(ChatHistoryDeleteRequest,
               (std::string, session_id),
               (std::string, filename));

ORRIVANE_MODEL(ChatDone, (bool, ok));
ORRIVANE_MODEL(ChatThread, (Transcript, history));
ORRIVANE_MODEL(ChatRecording, (bool, opt_out));
ORRIVANE_MODEL(ChatArchives, (std::vector<ArchiveListing>, sessions));
ORRIVANE_MODEL(ChatFavourite, (bool, favourite));
ORRIVANE_MODEL(ChatContinued, (std::string, response), (Transcript, history));

const ChatDone OK{.ok = true};

// A refusal reaches the client as an ordinary answer: its reason stands in `response`, and
// `outcome` is what tells it from a reply of the guide.
ChatTurnResponse turn(const ChatTurnRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  return turn_or_refusal(
      *session, [&] { return chat_turn(*session, request); },
      [](std::string reason) {
        return ChatTurnResponse{.response = std::move(reason), .outcome = TurnOutcome::REFUSED};
      });
}

ChatThread chat_resume(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  // Asked before the thread is read: a purge that failed may have left one on disk, and it must
  // not come back while recording is off.
  if (_chat_history_opt_out(session->active_db)) return {};
  return {.history = _load_chat_history(session->active_db)};
}

ChatDone chat_history_close(const ChatHistoryCloseRequest& request) {
  close_chat_thread(*session_in_use(request.session_id));
  return OK;
}

ChatDone delete_live_chat(const ChatHistoryCloseRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  // Without this, a yes typed in the next thread would run an action that the deleted one offered.
  // The marks of a continued archive may stay, since `close_chat_thread` compares the digest
  // before it uses them.
  session->dialogue_state.erase(OFFERED_ACTION);
  const Path live = _chat_sidecar_path(session->active_db);
  const files::Lock lock(live);
  // A file that isn't there is no error for `remove`, so deleting twice also answers ok.
  std::filesystem::remove(live);
  return OK;
}

ChatRecording chat_history_preferences(const std::string& session_id) {
  return {.opt_out = _chat_history_opt_out(_session_or_404(session_id)->active_db)};
}

/// Switching recording off deletes what was recorded, favourites too; a turn under way records nothing afterwards.
ChatDone chat_history_opt_out(const ChatHistoryOptOutRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  // The switch is stored before the purge, so recording is already off even when the purge fails
  // and the request ends in a 500.
  update_side_file(_usage_sidecar_path(session->active_db), Json::object(), [&](Json& usage) {
    usage["chat_history_opt_out"] = request.opt_out;
    return true;
  });
  // Recording again deletes nothing: the purge runs only when `opt_out` is true.
  if (request.opt_out && !_purge_chat_history(session->active_db)) {
    throw http::Error(500, "Some stored conversations could not be deleted.");
  }
  return OK;
}

ChatArchives get_chat_history(const std::string& session_id) {
  const Path folder = _chat_archive_dir(_session_or_404(session_id)->active_db);
  // Runs before the listing, so that an archive which it removes is not listed. This makes the GET
  // more than a plain read.
  _cleanup_old_archives(folder);
  return {.sessions = list_archives(folder)};
}

ChatFavourite toggle_chat_favourite(const std::string& session_id, const std::string& filename) {
  return {.favourite = toggle_favourite(_chat_archive_dir(session_in_use(session_id)->active_db), filename)};
}

// Returns the stored JSON itself rather than a model, so keys that this code doesn't know reach
// the client too.
Json view_chat_session(const std::string& session_id, const std::string& filename) {
  return read_archive(_chat_archive_dir(_session_or_404(session_id)->active_db), filename);
}

// The whole thread goes back with the answer because the client holds the conversation and sends
// it as `history` with its next turn.
ChatContinued continue_chat_history(const ChatHistoryContinueRequest& request) {
  return {.response = "Picking this back up.",
          .history = continue_chat_archive(*session_in_use(request.session_id), request.filename)};
}

ChatDone delete_chat_archive(const ChatHistoryDeleteRequest& request) {
  delete_archive(_chat_archive_dir(session_in_use(request.session_id)->active_db), request.filename);
  return OK;
}

}  // namespace

// The query names in a path stand in the order of the handler's parameters. Where there are two,
// both are strings, so the compiler would not notice a swap. The four routes that take a filename
// declare a 404 of their own.
http::Routes guide_routes() {
  return {
      {"POST", "/chat/turn", turn, http::Route::DESCRIBED, "One turn of the guide chat."},
      {"GET", "/chat/resume?session_id", chat_resume, http::Route::DESCRIBED,
       "The guide chat's live thread, to restore; empty while it isn't recorded."},
      {"POST", "/chat/history/close", chat_history_close, http::Route::DESCRIBED,
       "Archive the live thread and start afresh."},
      {"POST", "/chat/history/delete-live", delete_live_chat, http::Route::DESCRIBED,
       "Delete the live thread, archiving nothing."},
      {"GET", "/chat/history/preferences?session_id", chat_history_preferences, http::Route::DESCRIBED,
       "Whether the guide chat is recorded."},
      {"POST", "/chat/history/opt-out", chat_history_opt_out, http::Route::DESCRIBED,
       "Stop recording the guide chat and delete what was recorded, or record it again."},
      {"GET", "/chat/history?session_id", get_chat_history, http::Route::DESCRIBED,
       "The archived guide chats, newest first."},
      {"POST",
       "/chat/history/favourite?session_id&filename",
       toggle_chat_favourite,
       {404},
       http::Route::DESCRIBED,
       "Mark an archived guide chat as a favourite, or no longer."},
      {"GET",
       "/chat/history/view?session_id&filename",
       view_chat_session,
       {404},
       http::Route::DESCRIBED,
       "One archived guide chat, whole: the file as stored, so with the keys that it was written with. This service "
       "writes archived_at, favourite, turn_count, opening_line, title and history, each message of which has a role "
       "and content."},
      {"POST",
       "/chat/history/continue",
       continue_chat_history,
       {404},
       http::Route::DESCRIBED,
       "Make an archived guide chat the live thread again."},
      {"POST",
       "/chat/history/delete",
       delete_chat_archive,
       {404},
       http::Route::DESCRIBED,
       "Delete an archived guide chat."},
  };
}

}  // namespace orrivane
