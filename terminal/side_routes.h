#pragma once

#include "terminal/conversation.h"

namespace orrivane {

/// The classified utterances that lead to no dialogue. Each gate takes the turns of its own kind.

/// Small talk that lies close to a basal end. It passes, as MORAL, when the person wants it analysed.
GateOutcome resonant_remark(Conversation& conversation, Turn& turn);

/// Checks a claim against the web, and answers from what was found.
GateOutcome factual_claim(Conversation& conversation, Turn& turn);

/// Adds the thing that was named to the graph, as a Leaf.
GateOutcome structural_operation(Conversation& conversation, Turn& turn);

/// Distils a declared project into a maxim, and offers to weld it.
GateOutcome project_initiation(Conversation& conversation, Turn& turn);

}  // namespace orrivane
