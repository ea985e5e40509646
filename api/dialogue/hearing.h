#pragma once

#include "api/dialogue/gates.h"
#include "api/dialogue/ruling.h"
#include "physics/rights.h"

namespace orrivane {

/// The test that ends a dialogue. For a person the last two members stay as they are.
struct Hearing {
  Ruling ruling;
  RightsResult rights;
  std::string argument_audit;
};

/// Tests the maxim that Phase 3 affirmed, settles its trace and counsels on it. A step that fails is printed; a failed
/// test is a TRANSDUCER_ERROR.
Hearing hear(const WebTurn& turn, const Json& phase_3_result);

}  // namespace orrivane
