/*
 * Reads the system and steady clocks, waits in slices that an interrupt can end, and turns time
 * points into text. Reading and waiting go through one seam shared by the process; the formatting
 * functions differ only in the calendar conversion that they pass on.
 */
#include "support/clock.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "support/interrupt.h"

namespace orrivane::clock {
namespace {

class SystemClock final : public Clock {
  Time now() override { return std::chrono::system_clock::now(); }
  Seconds monotonic() override { return std::chrono::steady_clock::now().time_since_epoch(); }

  void sleep(Seconds duration) override {
    // Sleeps at most 0.1 s at a time and looks for an interrupt after each slice: 0.25 s becomes
    // about 0.1, 0.1 and 0.05. A duration of zero or less returns at once.
    for (const Seconds end = monotonic() + duration; monotonic() < end; throw_if_interrupted()) {
      std::this_thread::sleep_for(std::min(end - monotonic(), Seconds(0.1)));
    }
  }
};

std::string format(const char* pattern, Time time, std::tm* (*to_calendar)(const std::time_t*, std::tm*)) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm calendar{};
  to_calendar(&seconds, &calendar);
  std::array<char, 256> buffer{};
  // strftime gives 0 when the text doesn't fit, which makes an empty string.
  return {buffer.data(), std::strftime(buffer.data(), buffer.size(), pattern, &calendar)};
}

std::string with_microseconds(Time time, std::tm* (*to_calendar)(const std::time_t*, std::tm*)) {
  // Floor, not truncation, keeps the fraction positive before 1970: -0.25 s becomes -1 s and
  // 750000 microseconds.
  const auto whole = std::chrono::floor<std::chrono::seconds>(time);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - whole).count();
  std::string text = format(ISO_8601, whole, to_calendar);
  if (micros != 0) text += fmt::format(".{:06d}", micros);
  return text;
}

}  // namespace

Seam<Clock>& seam() {
  static SystemClock real;
  static Seam<Clock> instance(real);
  return instance;
}

std::string format_local(const char* pattern, Time time) { return format(pattern, time, localtime_r); }

std::string format_utc(const char* pattern, Time time) { return format(pattern, time, gmtime_r); }

std::string iso_local_microseconds(Time time) { return with_microseconds(time, localtime_r); }

std::string iso_utc_microseconds(Time time) { return with_microseconds(time, gmtime_r) + "+00:00"; }

}  // namespace orrivane::clock
