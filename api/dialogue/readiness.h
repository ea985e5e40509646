#pragma once

#include <optional>

#include "engine/socratic/answer.h"
#include "support/json.h"

namespace orrivane {

/// An organisation's rule is summed up once it is complete, and is then tested as soon as its proposer says so. `state`
/// is the dialogue state.

/// What the input says to that summary; nothing when no summary waits for an answer or there is no rule to test.
std::optional<Said> answer_to_summary(const Json& state, std::string_view input);

/// Moves to Phase 3 with the candidate that waits as the rule.
void confirm_candidate_rule(Json& state);

/// Whether this turn should give the summary.
bool is_summary_due(const Json& state);

/// Notes what a turn of Phase 2 asked, and whether it gave the summary or changed the rule that one covered.
void track_readiness(Json& state, const Json& result, bool gave_summary);

/// The rule that the last reply put to the proposer for the test, when the input consents to it. A rule that the
/// analyst proposes in the turn that reads a line is no rule that the line answers: it waits for the next one.
std::optional<std::string> rule_confirmed_by(const Json& state, std::string_view input);

/// Moves to Phase 3 with `rule`, the proposal that was confirmed.
void confirm_proposed_rule(Json& state, const std::string& rule);

}  // namespace orrivane
