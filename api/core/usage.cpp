/*
 * Keeps a graph's login count, daily search count and recording opt-out in one JSON side file. The
 * counters change it inside update_side_file, so that reading and writing are one step.
 */
#include "api/core/usage.h"

#include "api/core/side_files.h"
#include "support/clock.h"

namespace orrivane {

Path _usage_sidecar_path(std::string_view active_db) { return side_file_path(active_db, "_usage.json"); }

Json _load_usage_state(std::string_view active_db) {
  return read_side_file(_usage_sidecar_path(active_db), Json::object());
}

std::int64_t _increment_login_count(std::string_view active_db) {
  return update_side_file(_usage_sidecar_path(active_db), Json::object(), [](Json& usage) {
    const std::int64_t count = json::integer(usage, "login_count") + 1;
    usage["login_count"] = count;
    return count;
  });
}

bool _check_and_increment_search_cap(std::string_view active_db) {
  return update_side_file(_usage_sidecar_path(active_db), Json::object(), [](Json& usage) {
    const std::string today = clock::today();
    // A stored date other than today's makes the used count 0, so no separate reset is needed: 20
    // used yesterday becomes 1 with today's first search.
    const std::int64_t used = json::text(usage, "search_date") == today ? json::integer(usage, "search_count") : 0;
    // With 19 used the search is allowed and 20 is stored; the next one gets false and changes
    // nothing.
    if (used >= CHAT_SEARCH_DAILY_CAP) return false;
    usage.update({{"search_date", today}, {"search_count", used + 1}});
    return true;
  });
}

bool _chat_history_opt_out(std::string_view active_db) {
  return json::truthy(_load_usage_state(active_db), "chat_history_opt_out");
}

}  // namespace orrivane
