#pragma once

#include "support/number.h"

namespace orrivane {

/// Every quantity is settled before it is compared or returned; otherwise 0.8 - 0.7 would exceed 0.1.
inline double settled(double quantity) { return number::round(quantity, 6); }

}  // namespace orrivane
