/*
 * Keeps the live sessions in a table and lends each to one request at a time. `mutex_` guards the
 * table, an entry's `in_use` guards its session, and `summary_mutex` guards the copy that listings
 * read. A thread may take `mutex_` while it holds a session, so no code here waits for a session
 * while holding `mutex_`. Entries are shared, so a handle keeps its session alive after the table
 * has dropped it.
 */
#include "session/manager.h"

#include <algorithm>
#include <exception>

namespace orrivane {

struct HeldSession::Entry {
  OrrivaneSession session;
  std::string active_db;  ///< The session's graph, which never changes; readable without `in_use`.
  std::uint64_t ordinal = 0;
  std::mutex in_use;

  /// A copy under a lock of its own, so that listing never waits for a turn.
  SessionSummary summary;
  std::mutex summary_mutex;

  // The caller must hold the session, since this reads members that a request may change.
  void publish_summary() {
    const std::lock_guard held(summary_mutex);
    summary = {.session_id = session.session_id,
               .orrivane_mode = session.orrivane_mode,
               .contributor_tag = session.contributor_tag,
               .phase = json::integer(session.dialogue_state, "current_phase"),
               .depth = json::integer(session.dialogue_state, "depth"),
               .created_at = session.created_at,
               .last_active = session.last_active};
  }
};

// Waits here until the previous holder is done. `held_` is declared after `entry_` and so
// destroyed before it: the mutex is unlocked before the entry can be freed.
HeldSession::HeldSession(std::shared_ptr<Entry> entry, SessionManager* opened_by)
    : entry_(std::move(entry)),
      held_(entry_->in_use),
      opened_by_(opened_by),
      exceptions_at_opening_(std::uncaught_exceptions()) {}

HeldSession::~HeldSession() {
  // A handle that was moved from has no entry and nothing to finish.
  if (!entry_) return;
  // Counts are compared so that an exception already under way at opening isn't blamed on this
  // request: opened at 0 and ended at 1 removes the session, opened at 1 and ended at 1 keeps it.
  if (opened_by_ && std::uncaught_exceptions() > exceptions_at_opening_) {
    opened_by_->delete_session(entry_->session.session_id);
  }
  entry_->publish_summary();
}

OrrivaneSession& HeldSession::operator*() const { return entry_->session; }

HeldSession SessionManager::create(std::string_view orrivane_mode, std::string_view contributor_tag,
                                   std::string_view active_db) {
  const std::shared_ptr<Entry> entry(new Entry{.session = {.orrivane_mode = std::string(orrivane_mode),
                                                           .contributor_tag = std::string(contributor_tag),
                                                           .active_db = std::string(active_db)},
                                               .active_db = std::string(active_db)});
  HeldSession session(entry, this);
  if (!contributor_tag.empty()) session->dialogue_state["contributor_id"] = contributor_tag;
  // Published before the entry joins the table, so that a listing never shows a blank summary.
  entry->publish_summary();

  // Declared after `session`, so released first: if the insertion throws, the handle's destructor
  // can lock `mutex_` again to delete the session.
  const std::lock_guard held(mutex_);
  entry->ordinal = created_++;
  sessions_[session->session_id] = entry;
  return session;
}

std::optional<HeldSession> SessionManager::get(const std::string& session_id) const {
  std::unique_lock held(mutex_);
  if (!sessions_.contains(session_id)) return std::nullopt;
  std::shared_ptr<Entry> entry = sessions_.at(session_id);
  // Released before the wait for the session, whose holder may itself need `mutex_` to finish. A
  // session deleted in between is still handed out.
  held.unlock();
  return HeldSession(std::move(entry));
}

HeldSession SessionManager::require(const std::string& session_id) const {
  std::optional<HeldSession> session = get(session_id);
  if (!session) throw SessionNotFound("Session not found: " + session_id);
  return std::move(*session);
}

bool SessionManager::delete_session(const std::string& session_id) {
  const std::lock_guard held(mutex_);
  return sessions_.erase(session_id) > 0;
}

void SessionManager::delete_sessions_on(const std::function<bool(std::string_view active_db)>& on_graph) {
  std::vector<std::shared_ptr<Entry>> removed;
  {
    const std::lock_guard held(mutex_);
    // `on_graph` runs under `mutex_`, so it must not call back into this manager.
    std::erase_if(sessions_, [&](const auto& entry) {
      if (!on_graph(entry.second->active_db)) return false;
      removed.push_back(entry.second);
      return true;
    });
  }
  for (const std::shared_ptr<Entry>& entry : removed) {
    const std::lock_guard ended(entry->in_use);  // A request holds its session until it has answered.
  }
}

std::vector<std::shared_ptr<const OrrivaneSession>> SessionManager::cleanup_stale(int max_age_seconds) {
  std::vector<std::shared_ptr<const OrrivaneSession>> removed;
  const std::lock_guard held(mutex_);
  // The loop runs over a copied list, so erasing from the table doesn't disturb it. It reads only
  // the constant id and the atomic time, which need no hold on the session.
  for (const std::shared_ptr<Entry>& entry : in_creation_order()) {
    if (!entry->session.is_stale(max_age_seconds)) continue;
    sessions_.erase(entry->session.session_id);
    // Points at the session but shares ownership of its whole entry.
    removed.emplace_back(entry, &entry->session);
  }
  return removed;
}

std::vector<SessionSummary> SessionManager::all_sessions() const {
  std::vector<SessionSummary> summaries;
  const std::lock_guard held(mutex_);
  for (const std::shared_ptr<Entry>& entry : in_creation_order()) {
    const std::lock_guard summary_held(entry->summary_mutex);
    summaries.push_back(entry->summary);
    // Taken live, so activity in a request under way shows before its summary is published.
    summaries.back().last_active = entry->session.last_active;
  }
  return summaries;
}

// The caller must hold `mutex_`. The table is sorted by random id, hence the ordinal.
std::vector<std::shared_ptr<SessionManager::Entry>> SessionManager::in_creation_order() const {
  std::vector<std::shared_ptr<Entry>> entries;
  for (const auto& [id, entry] : sessions_) entries.push_back(entry);
  std::ranges::sort(entries, {}, &Entry::ordinal);
  return entries;
}

SessionManager session_manager;

}  // namespace orrivane
