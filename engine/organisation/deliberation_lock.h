#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// Keeps a team from tuning its graph to a result. A deliberation announces a cutoff; once that has passed, the graph
/// is locked until an option has been assessed, which reveals it, or until the deliberation is closed. Every operation
/// lets a GraphError through.
namespace orrivane {

inline constexpr std::int64_t MIN_NOTICE_MS = 72LL * 60 * 60 * 1000;

/// The first cutoff that is accepted announces the deliberation, and every later one is measured from that moment too.
/// Throws std::invalid_argument, with a message for the person, when the notice is too short or there is no such
/// context; nothing is written then.
void set_deliberation_cutoff(KuzuDriver& driver, std::string_view context_id, std::int64_t cutoff_at_ms);

struct LockedContext {
  std::string id;
  std::int64_t cutoff_at = 0;
};

/// The context that locks the graph now, if any; of several, the newest.
std::optional<LockedContext> _get_active_locked_context(KuzuDriver& driver);

/// Lifts the context's lock for good. True for exactly one caller: the first after the cutoff.
bool _reveal_deliberation_context(KuzuDriver& driver, std::string_view context_id);

struct RecentEdit {
  std::string name;
  std::string bough_id;
  std::int64_t created_at = 0;
};
ORRIVANE_TO_JSON(RecentEdit, name, bough_id, created_at)

/// By the participant who attributed the end.
using RecentEdits = OrderedMap<std::vector<RecentEdit>>;

/// The edges from attributed ends to the manifold that were made since the announcement: a signal for scrutiny, never
/// a refusal. Empty `participant_ids` mean everyone. A failed read of the edges is printed and skipped.
RecentEdits _flag_recent_edits(KuzuDriver& driver, std::string_view context_id,
                               const std::vector<std::string>& participant_ids = {});

}  // namespace orrivane
