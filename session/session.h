#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/counsel/last_verdict.h"
#include "engine/moral_test/last_transduction.h"
#include "session/dialogue_state.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/json.h"

namespace orrivane {

inline constexpr int SESSION_MAX_IDLE_SECONDS = 7200;

/// One conversation of one person on one graph. It lives in memory only and holds no shared object. It has no lock
/// of its own: `SessionManager` hands it to one request at a time.
struct OrrivaneSession {
  const std::string session_id = crypto::random_uuid();  ///< The only credential of a session's routes.
  std::string orrivane_mode = "individual";              ///< As the client sent it, so any text.
  const std::string contributor_tag;
  const std::string active_db;  ///< As the client sent it; it may begin with "~".

  /// The owner's saved choices. Absent until loaded; once loaded they stay, even when empty.
  std::optional<std::string> api_key;
  std::optional<std::string> claude_model;
  std::optional<std::string> openai_model;
  std::optional<std::string> deepseek_model;
  bool is_demo = false;

  /// Seconds since the epoch. Like the constant members, these two may be read without holding the session.
  const double created_at = clock::unix_seconds();
  std::atomic<double> last_active = created_at;

  std::vector<std::string> context_buffer;
  std::string search_context;
  std::optional<std::string> personal_brief;
  /// A personal brief drawn before a turn asked for it, at the opening, or one that came out empty, with the graph's
  /// count of changes (`Connection::changes`) as it was drawn: while the count stands, drawing it again gives the same.
  struct DrawnBrief {
    std::optional<std::string> text;
    std::uint64_t graph_changes = 0;
  };
  std::optional<DrawnBrief> drawn_brief;
  std::optional<bool> graph_search_consent;         ///< Absent until the person has been asked.
  std::optional<std::string> pending_search_query;  ///< Held while they are asked.
  std::string case_context;
  Json dialogue_state = _default_dialogue_state();

  std::optional<double> audit_last_run;
  std::vector<Json> audit_findings;
  LastVerdict last_verdict;
  std::optional<LastTransduction> last_transduction;  ///< Absent until an individual verdict.

  std::size_t audit_pending_count() const;

  void touch();
  bool is_stale(int max_age_seconds = SESSION_MAX_IDLE_SECONDS) const;

  /// Appends "role: text" to the conversation.
  void push_context(std::string_view role, std::string_view text);
  /// The last `window` entries of the conversation, one to a line; all of them without a window.
  std::string build_full_context(std::optional<std::size_t> window = 10) const;

  /// Returns the dialogue to its start. The last verdict, the search context and a Think conversation stay.
  void reset_after_verdict();
  /// Starts the dialogue anew, as a new conversation: nothing said or found in it before stays for the model to read
  /// (its lines, its searches, its state). A Think conversation, the contributor, the last verdict and the graph stay.
  void start_over();
};

}  // namespace orrivane
