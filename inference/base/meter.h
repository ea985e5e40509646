#pragma once

#include <cstdint>

#include "inference/base/provider.h"

/// What each relay has cost since the process started. Safe from many threads.
namespace orrivane {

struct Spend {
  std::int64_t calls = 0;
  std::int64_t input = 0;  ///< Tokens.
  std::int64_t output = 0;
  double usd = 0;
};

Spend session_spend(Provider provider);

/// Returns the new total.
Spend add_spend(Provider provider, const Spend& spent);

}  // namespace orrivane
