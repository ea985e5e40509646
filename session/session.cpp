/*
 * Changes one conversation's lines, its time of last activity and its dialogue state. The two
 * resets differ in approach: `reset_after_verdict` restores a fixed list of keys and leaves the
 * others, while `start_over` builds a new state and carries a few keys across. Neither locks, so
 * the caller must hold the session.
 */
#include "session/session.h"

#include <algorithm>

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// A key that isn't listed here keeps its value after a verdict. Each one listed needs a default in
// `_default_dialogue_state`.
constexpr std::array KEYS_OF_ONE_DIALOGUE{
    "depth",
    "affirmed",
    "in_maxim_discovery",
    "current_phase",
    "stored_data",
    "in_briefing_elicitation",
    "org_slots",
    "in_comparison_mode",
    "comparison_phase",
    "comparison_options",
    "comparison_cache",
    "comparison_history",
    "cascade_pending",
    "cascade_law_id",
    "cascade_queue",
    "cascade_decisions",
    "contested_claims",
    "awaiting_graph_offer",
    "graph_offer_maxim",
    "graph_offer_verdict",
    "waiting",
};

}  // namespace

std::size_t OrrivaneSession::audit_pending_count() const {
  return std::ranges::count(audit_findings, "pending",
                            [](const Json& finding) { return json::text(finding, "status"); });
}

void OrrivaneSession::touch() { last_active = clock::unix_seconds(); }

bool OrrivaneSession::is_stale(int max_age_seconds) const {
  // Strictly longer: with a limit of 7200, a session idle for exactly 7200 seconds is not yet
  // stale.
  return clock::unix_seconds() - last_active > max_age_seconds;
}

void OrrivaneSession::push_context(std::string_view role, std::string_view text) {
  context_buffer.push_back(fmt::format("{}: {}", role, text));
}

std::string OrrivaneSession::build_full_context(std::optional<std::size_t> window) const {
  return text::join(lists::last(context_buffer, window.value_or(context_buffer.size())), "\n");
}

void OrrivaneSession::reset_after_verdict() {
  context_buffer.clear();
  personal_brief.reset();
  case_context.clear();
  const Json defaults = _default_dialogue_state();
  for (const char* key : KEYS_OF_ONE_DIALOGUE) dialogue_state[key] = defaults[key];
}

void OrrivaneSession::start_over() {
  Json fresh = _default_dialogue_state();
  // Keys that steps added are dropped here unless they match, whereas `reset_after_verdict` leaves
  // them in place.
  for (const auto& [key, value] : dialogue_state.items()) {
    if (key.starts_with("think_") || key == "in_think_mode" || key == "contributor_id") fresh[key] = value;
  }
  dialogue_state = std::move(fresh);
  context_buffer.clear();
  search_context.clear();
  pending_search_query.reset();
}

}  // namespace orrivane
