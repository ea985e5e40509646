/*
 * Decides when a graph's next check-in falls due and of which kind, from state kept in a JSON side
 * file. _next_checkin_offer hands that state to take_due_offer, which checks the opt-out and the
 * interval, stamps the state and lets type_of choose by the new cycle number.
 */
#include "api/core/checkin.h"

#include <ctime>

#include "api/core/side_files.h"
#include "support/clock.h"

namespace orrivane {
namespace {

constexpr std::chrono::days CHECKIN_INTERVAL{30};

/// A local time as if there were no time zones, so that a change of the clocks doesn't move a check-in.
std::optional<std::chrono::seconds> on_the_wall(const std::string& local_time) {
  // Zeroed first, as strptime sets only the fields that its format names.
  std::tm calendar{};
  if (!strptime(local_time.c_str(), clock::ISO_8601, &calendar)) return std::nullopt;
  return std::chrono::seconds(timegm(&calendar));
}

// Cycles 1 and 2 give COMPLETED. Cycle 3 asks for consent while none is recorded; cycle 6 then
// gives ABANDONMENT if consent is true, COMPLETED if it is false.
CheckinType type_of(std::int64_t cycle, const Json& consent) {
  if (cycle % 3 != 0) return CheckinType::COMPLETED;
  if (consent.is_null()) return CheckinType::ABANDONMENT_CONSENT;
  return consent == true ? CheckinType::ABANDONMENT : CheckinType::COMPLETED;
}

std::optional<CheckinOffer> take_due_offer(Json& state) {
  if (json::truthy(state, "checkin_opt_out")) return std::nullopt;
  const std::string now = clock::format_local(clock::ISO_8601);
  const std::optional<std::chrono::seconds> last = on_the_wall(json::text(state, "last_checkin_at"));
  // A check-in on 1 March at 09:00 makes the next one due from 31 March at 09:00.
  if (last && on_the_wall(now) < *last + CHECKIN_INTERVAL) return std::nullopt;

  // Stamped even when no earlier time could be read: that starts the interval without counting a
  // cycle.
  state["last_checkin_at"] = now;
  if (!last) return std::nullopt;
  const std::int64_t cycle = json::integer(state, "checkin_cycle") + 1;
  state["checkin_cycle"] = cycle;
  return CheckinOffer{type_of(cycle, json::at(state, "abandonment_consent")), cycle};
}

}  // namespace

Path _checkin_sidecar_path(std::string_view active_db) { return side_file_path(active_db, "_checkin.json"); }

Json _load_checkin_state(std::string_view active_db) {
  return read_side_file(_checkin_sidecar_path(active_db), Json::object());
}

void _save_checkin_state(std::string_view active_db, const Json& state) {
  write_side_file(_checkin_sidecar_path(active_db), state);
}

std::optional<CheckinOffer> _next_checkin_offer(std::string_view active_db) {
  return update_side_file(_checkin_sidecar_path(active_db), Json::object(), take_due_offer);
}

}  // namespace orrivane
