#include "support/clock.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <thread>

#include "support/interrupt.h"

namespace orrivane::clock {
namespace {

class SystemClock final : public Clock {
  Time now() override { return std::chrono::system_clock::now(); }
  Seconds monotonic() override { return std::chrono::steady_clock::now().time_since_epoch(); }

  void sleep(Seconds duration) override {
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
  return {buffer.data(), std::strftime(buffer.data(), buffer.size(), pattern, &calendar)};
}

}  // namespace

Seam<Clock>& seam() {
  static SystemClock real;
  static Seam<Clock> instance(real);
  return instance;
}

std::string format_local(const char* pattern, Time time) { return format(pattern, time, localtime_r); }

std::string format_utc(const char* pattern, Time time) { return format(pattern, time, gmtime_r); }

}  // namespace orrivane::clock
