#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "support/json.h"

namespace orrivane {

/// How a dialogue's state moves from phase to phase, in either program. `state` is the whole dialogue state.

/// Copies a phase's record into `stored_data`, less what the phase says of its own progress. The record of an
/// analysis that the model never gave copies nothing, so a candidate found before it is kept.
void merge_phase_result(Json& state, const Json& result);

/// False for the placeholders that a model gives in place of a maxim.
bool is_real_maxim(std::string_view formal_maxim);

/// Sets the phase, at depth 0.
void enter_phase(Json& state, int phase);

/// One more turn in the same phase.
void stay_in_phase(Json& state);

/// Back to the search for a maxim, keeping all that was found.
void reopen_phase_2(Json& state);

/// The same after a veto: the maxim itself is forgotten.
void return_to_phase_2(Json& state);

/// Whether a test that came to no finding or no verdict waits: its maxim stays on the table for the next line.
bool awaits_test_again(const Json& state);

/// The phase that the line is heard in: the dialogue's own, except after a test that came to no finding. There only
/// consent ("yes", "again") runs the test again, on the maxim or rule that waits, unless the line has already
/// `answered` another question; any other line ("why did it fail", a new wording, "Yes, but ...") is the dialogue's,
/// in Phase 2 with the candidate kept for ratification.
int phase_for_line(Json& state, std::string_view line, bool answered = false);

/// Answers the premise that the dialogue offered as settled, if one waits, with the person's next line: consent settles
/// it in `stored_data`, any other line lets it go. The settled premise, or nothing. A line that settles a premise has
/// answered its question, and ratifies nothing else in its turn (`Phase2Options::line_answered`).
std::optional<std::string> settle_pending_premise(Json& state, std::string_view line);

/// Forgets the maxim or rule on the table, that it was affirmed and that it was put to the person; what was found on
/// the way stays.
void forget_maxim(Json& state);

/// Phase 1 of a new situation: the maxim or rule on the table, its confirmation, its alternatives, the premise offered
/// for settling, an exploration under way and a suspended evaluation belonged to the one before. What was found on
/// the way stays.
void open_new_situation(Json& state);

/// The track that the input asks for, if it is a switch phrase: the one it names, else the other one.
std::optional<Track> requested_track(std::string_view user_input, Track current);

/// Starts over at Phase 1 with new `stored_data`, as a new situation: the person restates it, so no offer of the one
/// before is left for the next answer to take up. The explorer, the comparison and the rule's slots stay.
void restart_for_track_switch(Json& state);

}  // namespace orrivane
