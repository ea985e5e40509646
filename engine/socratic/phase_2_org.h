#pragma once

#include "engine/socratic/phase_2_turn.h"

namespace orrivane {

/// A turn toward an organisation's rule: the shortcut, or an analyst call that audits the rule and fills its slots.
/// Once all four are filled the rule is put forward without a call, and the analyst returns only to hear objections to
/// it.
Phase2Result extract_phase_2_org(const Phase2Turn& turn);

}  // namespace orrivane
