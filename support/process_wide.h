#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace orrivane {

/// Makes every `ProcessWide` value start afresh at its next use, as in a new process. Only while none is in use.
void forget_process_wide_state();
/// How often that has happened.
std::uint64_t process_generation();

/// State that is made at its first use and lasts as long as the process, yet never passes from one test to the next.
/// Making it is safe from many threads, and is tried again if it throws. Guarding its members is up to `State`.
template <class State>
class ProcessWide {
 public:
  State& operator*() {
    const std::lock_guard held(mutex_);
    if (!state_ || generation_ != process_generation()) {
      generation_ = process_generation();
      state_.emplace();
    }
    return *state_;
  }
  State* operator->() { return &**this; }

 private:
  std::mutex mutex_;
  std::optional<State> state_;
  std::uint64_t generation_ = 0;
};

}  // namespace orrivane
