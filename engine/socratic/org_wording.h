#pragma once

#include <string>
#include <vector>

#include "engine/socratic/phase_2_turn.h"

/// What a Phase 2 turn on the organisation track says: to the analyst, and then to the proposer.
namespace orrivane {

/// What one reply of the analyst says about the rule's presuppositions.
struct RuleAudit {
  bool graph_ready = false;
  std::vector<std::string> gaps;
  std::vector<std::string> claims;
};

std::string org_analyst_prompt(const Phase2Turn& turn);

/// What the proposer reads: the first that applies of the confirmation question (which calls no model), the readiness
/// summary, the open gaps, the next open slot and a question from the analysis. Never empty.
std::string org_voice(const Phase2Turn& turn, const Phase2Finding& finding, const RuleAudit& audit);

}  // namespace orrivane
