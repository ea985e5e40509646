#include "tests/harness/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include "support/config.h"
#include "support/crypto.h"
#include "support/process_wide.h"
#include "tests/harness/sanitizer_reports.h"

namespace orrivane::test {
namespace {

Sandbox* current = nullptr;

}  // namespace

std::string FakeConsole::output() const {
  const std::lock_guard held(mutex_);
  return output_;
}

// Reads and clears under one lock, so text that another thread prints meanwhile is either returned
// now or kept for the next call.
std::string FakeConsole::take_output() {
  const std::lock_guard held(mutex_);
  return std::exchange(output_, "");
}

void FakeConsole::type(const std::vector<std::string>& lines) {
  const std::lock_guard held(mutex_);
  input_.insert(input_.end(), lines.begin(), lines.end());
}

void FakeConsole::write(std::string_view text) {
  const std::lock_guard held(mutex_);
  output_ += text;
}

std::optional<std::string> FakeConsole::read_line() {
  const std::lock_guard held(mutex_);
  if (input_.empty()) return std::nullopt;
  std::string line = std::move(input_.front());
  input_.pop_front();
  // The marker has already left the queue, so only this read reports the end: after "a",
  // END_OF_INPUT, "b", the reads give "a", nothing, "b", then nothing.
  if (line == END_OF_INPUT) return std::nullopt;
  return line;
}

HeldConsole::HeldConsole(std::string held_at, std::string released_by)
    : held_at_(std::move(held_at)), released_by_(std::move(released_by)) {}

void HeldConsole::wait_until_held() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return held_; });
}

void HeldConsole::release() {
  const std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void HeldConsole::write(std::string_view text) {
  std::unique_lock lock(mutex_);
  // `held_` is never set back, so one thread is held at most once and later lines with the same
  // text pass.
  if (!held_ && text.find(held_at_) != std::string_view::npos) {
    held_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets another thread's write reach the branch below. If
    // `release()` came earlier, this returns at once.
    changed_.wait(lock, [&] { return released_; });
  } else if (held_ && !released_by_.empty() && text.find(released_by_) != std::string_view::npos) {
    released_ = true;
    changed_.notify_all();
  }
}

void FakeClock::freeze_at(std::int64_t milliseconds) {
  const std::lock_guard held(mutex_);
  frozen_ = clock::Time(std::chrono::milliseconds(milliseconds));
}

void FakeClock::advance(clock::Seconds duration) {
  const std::lock_guard held(mutex_);
  skipped_ += duration;
  // A frozen clock moves only here: frozen at 1000 ms and advanced by 2.5 seconds, it reads 3500
  // ms.
  if (frozen_) *frozen_ += std::chrono::round<clock::Time::duration>(duration);
}

std::vector<double> FakeClock::sleeps() const {
  const std::lock_guard held(mutex_);
  return sleeps_;
}

clock::Time FakeClock::now() {
  const std::lock_guard held(mutex_);
  return frozen_.value_or(std::chrono::system_clock::now() + std::chrono::round<clock::Time::duration>(skipped_));
}

clock::Seconds FakeClock::monotonic() {
  const std::lock_guard held(mutex_);
  if (frozen_) return skipped_;
  return skipped_ + std::chrono::steady_clock::now().time_since_epoch();
}

void FakeClock::sleep(clock::Seconds duration) {
  advance(duration);
  // `advance()` has taken and released the mutex by now. Locking before that call would deadlock,
  // as the mutex is not recursive.
  const std::lock_guard held(mutex_);
  sleeps_.push_back(duration.count());
}

Sandbox::Sandbox()
    : home_(paths::resolve(std::filesystem::temp_directory_path()) / ("orrivane-test-" + crypto::random_hex(12))) {
  // Must come before `configure()`, because opening a file for writing does not create its
  // folders.
  std::filesystem::create_directories(home_ / ".config/orrivane");
  clearenv();
  forget_process_wide_state();
  set_environment("HOME", home_);
  set_environment("TZ", "UTC");
  // Comes after `clearenv()`, which would wipe the options that this sets.
  sanitizer_reports::pass_on();
  settings_ = {
      {"KUZU_DB_INDIVIDUAL", "~/.qrv-kg/individual.db"},
      {"KUZU_DB_ORG", "~/.qrv-kg/org.db"},
      {"KUZU_DB_TEST", "~/.qrv-kg/test.db"},
      {"E1_MAX_EXCHANGES", 11},
      {"ORRIVANE_DEBUG", false},
      {"PHYSICS_ECHO", false},
      {"SINGLE_USER_MODE", true},
      {"OPERATOR_MODE", false},
  };
  configure("ORRIVANE_STORAGE_KEY", "a key for tests");
  current = this;
}

Sandbox::~Sandbox() {
  // The members outlive this body, and the two replacements go before the console and clock they
  // were built with, being declared after them.
  current = nullptr;
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

void Sandbox::configure(std::string_view key, const std::optional<Json>& value) {
  if (value) {
    settings_[key] = *value;
  } else {
    settings_.erase(std::string(key));
  }
  std::ofstream file(home_ / ".config/orrivane/orrivane_config.toml");
  // Each setting is written as JSON, whose strings, numbers and booleans also read as TOML, for
  // example `E1_MAX_EXCHANGES = 11`. The flush at each line puts the text in the file before the
  // cached configuration is forgotten, while the stream is still open.
  for (const auto& [name, setting] : settings_.items()) file << name << " = " << setting << std::endl;
  forget_orrivane_config();
}

void Sandbox::set_environment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), /*replace=*/1);
}

Sandbox& sandbox() { return *current; }

}  // namespace orrivane::test
