#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "engine/socratic/answer.h"
#include "support/json.h"

namespace orrivane {

/// What waits for the person's next line in the moral dialogue: the gate that hears it, and the candidate that a
/// consent there takes up. It is read from the dialogue state alone, alike in either program, so that every gate hears
/// the same thing waiting, and one let-go leaves nothing of it.
struct Waiting {
  Awaiting gate;
  std::string candidate;  ///< The premise, rule or maxim on the table.
};

/// What waits, if anything, in this order: a premise offered as settled, a rule put to its proposer, a maxim or rule
/// whose test came to no verdict, a candidate of Phase 2 to ratify. `state` is the whole dialogue state.
std::optional<Waiting> what_waits(const Json& state, Track track);

/// Lets go of what waits and of every copy of its candidate that a later consent could take up: the rule put to its
/// proposer, its confirmation, the extraction of a test that came to no verdict and the mark that it waits, the premise
/// on offer, the candidate kept for the ratification. What was found on the way stays, and a dialogue that stood in
/// Phase 3 goes back to Phase 2. The candidate that was let go, a premise never; empty when none waited.
std::string let_go_waiting(Json& state, Track track);

/// The rule put to its proposer was answered: neither the terminal's copy nor the stored one asks it again.
void close_rule_confirmation(Json& state);

/// The reply to a cancel of the rule put to its proposer, after `let_go_waiting`.
std::string let_go_rule_reply(std::string_view rule);

/// The key of the dialogue state under which the terminal keeps the extraction of a test that came to no verdict, to
/// test it again on consent.
inline constexpr auto UNTESTED_EXTRACTION = "untested_extraction";

}  // namespace orrivane
