#pragma once

#include "terminal/maxim_test.h"

namespace orrivane {

/// Explains the verdict of "/test virtue", and offers to record it, to review it and to discuss it. Passes only when
/// the person enters that dialogue, which then starts afresh.
GateOutcome follow_up_direct_test(Conversation& conversation, Turn& turn, const TestedMaxim& test);

}  // namespace orrivane
