#pragma once

#include "engine/socratic/phase_2_turn.h"

namespace orrivane {

/// A turn toward a maxim of the person's own action: the shortcut, or an analyst call that chooses a move and a voice
/// call that makes it.
Phase2Result extract_phase_2_individual(const Phase2Turn& turn);

}  // namespace orrivane
