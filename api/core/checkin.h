#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json.h"
#include "support/paths.h"

/// The monthly check-in on a graph. Safe from many threads.
namespace orrivane {

/// Every third check-in asks what was given up, but only after the person has agreed to be asked.
enum class CheckinType { COMPLETED, ABANDONMENT_CONSENT, ABANDONMENT };
constexpr auto names_of(CheckinType) { return std::array{"completed", "abandonment_consent", "abandonment"}; }

struct CheckinOffer {
  CheckinType type;
  std::int64_t cycle;
};
ORRIVANE_TO_JSON(CheckinOffer, type, cycle)

Path _checkin_sidecar_path(std::string_view active_db);
Json _load_checkin_state(std::string_view active_db);
/// Hold the file's lock from the load to the save.
void _save_checkin_state(std::string_view active_db, const Json& state);

/// The check-in that is due, if any. Returning it uses the interval up; the very first call only starts the clock.
std::optional<CheckinOffer> _next_checkin_offer(std::string_view active_db);

}  // namespace orrivane
