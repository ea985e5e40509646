#pragma once

#include <cstdint>
#include <string_view>

#include "support/json.h"
#include "support/paths.h"

/// How much a graph has been used. Safe from many threads.
namespace orrivane {

/// The web searches that the guide chat's model may start, per graph and local day.
inline constexpr int CHAT_SEARCH_DAILY_CAP = 20;

Path _usage_sidecar_path(std::string_view active_db);
Json _load_usage_state(std::string_view active_db);

/// Returns the new count.
std::int64_t _increment_login_count(std::string_view active_db);

/// Whether one more search is allowed today; if so, it has been counted.
bool _check_and_increment_search_cap(std::string_view active_db);

/// Whether the person has asked that their guide chat not be recorded.
bool _chat_history_opt_out(std::string_view active_db);

}  // namespace orrivane
