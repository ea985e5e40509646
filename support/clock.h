#pragma once

#include <chrono>
#include <string>

#include "support/seam.h"

/// All time is read, and all waiting done, through here. Safe from many threads.
namespace orrivane::clock {

using Time = std::chrono::system_clock::time_point;
using Seconds = std::chrono::duration<double>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time now() = 0;
  virtual Seconds monotonic() = 0;
  virtual void sleep(Seconds duration) = 0;
};

Seam<Clock>& seam();

inline Time now() { return seam()->now(); }
/// Seconds since the epoch, with their fraction.
inline double unix_seconds() { return Seconds(now().time_since_epoch()).count(); }
/// For measuring durations: it never goes back, and starts anywhere.
inline Seconds monotonic() { return seam()->monotonic(); }
inline void sleep(Seconds duration) { seam()->sleep(duration); }

inline constexpr const char* ISO_8601 = "%Y-%m-%dT%H:%M:%S";
inline constexpr const char* DATE = "%Y-%m-%d";

/// `pattern` is as for strftime.
std::string format_local(const char* pattern, Time time = now());
std::string format_utc(const char* pattern, Time time = now());

/// Local time to the microsecond, with no offset: "2025-03-01T14:05:09.120000", or "2025-03-01T14:05:09" when the
/// microseconds are zero.
std::string iso_local_microseconds(Time time = now());
/// The same in UTC, followed by "+00:00". Text order is time order within one second's precision of the fraction.
std::string iso_utc_microseconds(Time time = now());

/// The local date, as "2026-12-28".
inline std::string today() { return format_local(DATE); }

}  // namespace orrivane::clock
