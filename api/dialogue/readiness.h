#pragma once

#include <optional>

#include "engine/socratic/answer.h"
#include "support/json.h"

namespace orrivane {

/// An organisation's rule is summed up once it is complete, and is then tested as soon as its proposer says so. `state`
/// is the dialogue state.

/// What the input says to that summary; nothing when no summary waits for an answer or there is no rule to test.
std::optional<Answer> answer_to_summary(const Json& state, std::string_view input);

/// Moves to Phase 3 with the stored candidate as the rule.
void confirm_candidate_rule(Json& state);

/// Whether this turn should give the summary.
bool is_summary_due(const Json& state);

/// Notes what a turn of Phase 2 asked, and whether it gave the summary or changed the rule that one covered.
void track_readiness(Json& state, const Json& result, bool gave_summary);

/// Whether the analyst confirmed the rule, and the proposer's line consented to it.
bool is_rule_confirmed(const Json& result, std::string_view input);

}  // namespace orrivane
