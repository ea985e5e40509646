#pragma once

#include <optional>

#include "inference/base/call.h"
#include "support/clock.h"

namespace orrivane {

/// What is left of a call's `total_budget_s`, counted from when this is made. Without a budget it never runs out.
class TimeBudget {
 public:
  explicit TimeBudget(const CallOptions& options) : total_s_(options.total_budget_s), started_(clock::monotonic()) {}

  /// Whether a wait of `wait`, begun now, ends within the budget.
  bool allows(clock::Seconds wait) const {
    return !total_s_ || (clock::monotonic() - started_ + wait).count() < *total_s_;
  }

 private:
  std::optional<double> total_s_;
  clock::Seconds started_;
};

}  // namespace orrivane
