#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace orrivane {

struct SessionNotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SessionSummary {
  std::string session_id;
  std::string orrivane_mode;
  std::string contributor_tag;
  std::int64_t phase = 1;
  std::int64_t depth = 0;
  double created_at = 0.0;
  double last_active = 0.0;
};
ORRIVANE_TO_JSON(SessionSummary, session_id, orrivane_mode, contributor_tag, phase, depth, created_at, last_active)

class SessionManager;

/// A session that this thread has to itself for as long as the handle lives. It stays valid when the session is
/// closed or expires meanwhile. Take it once per request and pass the `OrrivaneSession&` on. The handle that `create`
/// gives removes its session from the table when an exception ends it: the request that was opening the session
/// failed, so nobody was given its id.
class [[nodiscard]] HeldSession {
 public:
  HeldSession(HeldSession&&) = default;
  ~HeldSession();

  OrrivaneSession& operator*() const;
  OrrivaneSession* operator->() const { return &**this; }

 private:
  friend class SessionManager;
  struct Entry;

  explicit HeldSession(std::shared_ptr<Entry> entry, SessionManager* opened_by = nullptr);

  std::shared_ptr<Entry> entry_;
  std::unique_lock<std::mutex> held_;
  SessionManager* opened_by_;  ///< The table that this handle's request is adding the session to, if any.
  int exceptions_at_opening_;
};

/// The table of live sessions. Safe from many threads; only `get` and `require` ever wait for a session in use.
class SessionManager {
 public:
  HeldSession create(std::string_view orrivane_mode = "individual", std::string_view contributor_tag = "",
                     std::string_view active_db = "");

  /// Looking a session up doesn't count as activity.
  std::optional<HeldSession> get(const std::string& session_id) const;
  /// Throws SessionNotFound.
  HeldSession require(const std::string& session_id) const;

  /// False when there was no such session.
  bool delete_session(const std::string& session_id);
  /// Removes every session whose graph, as it was opened with, `on_graph` picks, and returns once the requests under
  /// way on them have ended. The caller must hold none of them.
  void delete_sessions_on(const std::function<bool(std::string_view active_db)>& on_graph);

  /// Removes the sessions idle for longer than this, and returns them in creation order.
  std::vector<std::shared_ptr<const OrrivaneSession>> cleanup_stale(int max_age_seconds = SESSION_MAX_IDLE_SECONDS);

  /// In creation order. A session in use shows as its last request left it.
  std::vector<SessionSummary> all_sessions() const;

 private:
  using Entry = HeldSession::Entry;

  std::vector<std::shared_ptr<Entry>> in_creation_order() const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> sessions_;
  std::uint64_t created_ = 0;
};

/// The service's one table.
extern SessionManager session_manager;

}  // namespace orrivane
