#pragma once

#include <string>

#include "engine/dialogue/untested.h"
#include "engine/moral_test/judgment.h"
#include "physics/rights.h"
#include "terminal/conversation.h"

namespace orrivane {

/// A test that reached a verdict.
struct TestedMaxim {
  std::string formal_maxim;
  std::string ci_voice;  ///< Phase 3's finding.
  Verdict decision = Verdict::TRANSDUCER_ERROR;
  double ie_shadow = 0.0;
  double predictive_delta = 0.0;  ///< Against the graph's standing incoherence.
  Findings findings;
  RightsResult rights;  ///< COEXISTS on the individual track.
  std::string counsel;  ///< Once it has been given.
  Untested untested;    ///< Why there is no verdict, while the decision is TRANSDUCER_ERROR.
};

/// Tests the maxim that this turn has affirmed, presents and records the verdict, and moves the dialogue on. A test
/// that came to no verdict says what failed, leaves no verdict, and keeps the maxim confirmed for the next line.
GateOutcome maxim_test(Conversation& conversation, Turn& turn);

}  // namespace orrivane
