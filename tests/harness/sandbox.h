#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/base/request_context.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/json.h"
#include "support/paths.h"

namespace orrivane::test {

/// Keeps what is printed and answers questions from a list.
class FakeConsole final : public console::Console {
 public:
  /// A line that is read as the end of input, as a terminal reads Ctrl-D; the lines after it are read as usual.
  static constexpr auto END_OF_INPUT = "\x04";

  std::string output() const;
  /// The output so far, which is then forgotten.
  std::string take_output();
  /// Queues lines of input. After the last comes the end of input.
  void type(const std::vector<std::string>& lines);

 private:
  void write(std::string_view text) override;
  std::optional<std::string> read_line() override;

  mutable std::mutex mutex_;
  std::string output_;
  std::deque<std::string> input_;
};

/// Holds up the first thread that prints a line holding `held_at` until `release()`, or until another thread prints a
/// line holding `released_by`: a test's way of putting one request's step between two of another's. What is printed
/// is not kept.
class HeldConsole final : public console::Console {
 public:
  explicit HeldConsole(std::string held_at, std::string released_by = "");

  void wait_until_held();
  void release();

 private:
  void write(std::string_view text) override;
  std::optional<std::string> read_line() override { return std::nullopt; }

  const std::string held_at_;
  const std::string released_by_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

/// The real clock, except that a sleep is noted and skipped over, and that it can be stopped and moved.
class FakeClock final : public clock::Clock {
 public:
  /// Stops the clock at this many milliseconds after the epoch.
  void freeze_at(std::int64_t milliseconds);
  void advance(clock::Seconds duration);
  /// Every sleep so far, in seconds.
  std::vector<double> sleeps() const;

 private:
  clock::Time now() override;
  clock::Seconds monotonic() override;
  void sleep(clock::Seconds duration) override;

  mutable std::mutex mutex_;
  std::optional<clock::Time> frozen_;
  clock::Seconds skipped_{};
  std::vector<double> sleeps_;
};

/// The world of one test: a new HOME, an environment built from nothing, a configuration without any key, and the
/// fake console and clock. Every test case runs inside one; `sandbox()` returns it.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const Path& home() const { return home_; }

  /// Sets one key of the configuration file, as a TOML value, or removes it. The file is read again at its next use.
  void configure(std::string_view key, const std::optional<Json>& value);
  void set_environment(const std::string& name, const std::string& value);

  FakeConsole console;
  FakeClock clock;

 private:
  Path home_;
  Json settings_;
  InferenceScope inference_scope_;
  Seam<console::Console>::Replacement console_replacement_{console::seam(), console};
  Seam<clock::Clock>::Replacement clock_replacement_{clock::seam(), clock};
};

Sandbox& sandbox();

/// Everything that the current test has printed.
inline std::string printed() { return sandbox().console.output(); }

}  // namespace orrivane::test
