#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_2.h"
#include "support/json.h"

namespace orrivane {

/// What waits for the person's next line in the moral dialogue is one record of the dialogue state, alike in either
/// program: the gate that hears the line, the candidate that a consent there takes up, and what that gate needs beside
/// it (a premise offered as settled, heard first; the terminal's extraction of a test that came to no verdict). Every
/// gate reads it, and only it; it is written where something is put to the person, and a cancel, a let-go, a test or
/// a new situation clears it. The keys that the phases keep for their own readers (`candidate_maxim`,
/// `awaiting_rule_confirm`, `pending_ratify_premise`) are never read for what a consent takes up.
///
///     "waiting": {"gate": "rule confirmation", "candidate": "Managers shall …", "premise": "", "extraction": {},
///                 "original": "", "under": {}, "let_go": false}
///
/// `original` is the person's own wording under a reconstruction that waits, and `under` the record that waited before
/// it was offered, which waits again when the reconstruction is cancelled.
///
/// `let_go` marks that a candidate was let go and none was put since: no line of the dialogue stands in for it.
/// `state` is the whole dialogue state throughout.
struct Waiting {
  Awaiting gate;
  std::string candidate;  ///< The premise, rule or maxim on the table.

  bool operator==(const Waiting&) const = default;
};

/// The key of the dialogue state that holds the record.
inline constexpr auto WAITING = "waiting";

/// What waits, if anything: a premise offered as settled, else the candidate at its gate.
std::optional<Waiting> what_waits(const Json& state);

/// The candidate that waits at `gate`, under any premise on offer; nothing when another gate, or none, waits.
std::optional<std::string> candidate_at(const Json& state, Awaiting gate);

/// What the ratification's shortcut of Phase 2 may take up: the candidate that waits at any gate, and whether one was
/// let go since the last was put.
OnTheTable on_the_table(const Json& state);

/// The extraction kept with a test that came to no verdict, which consent runs again as it stands; empty when none
/// waits.
const Json& untested_extraction(const Json& state);

/// Puts `candidate` to the person at `gate`, in place of what waited; a premise on offer stays, to be heard first.
void put_to_person(Json& state, Awaiting gate, std::string_view candidate, const Json& extraction = Json::object());

/// Puts what a phase's record offers, after it was merged: after Phase 2 the rule to confirm or the candidate to
/// ratify, and a premise offered as settled; after a Phase 3 verification that got no finding, its maxim or rule to
/// test again. Phase 1 and a verification that asks put nothing; a record of an analysis that never came back changes
/// nothing, and what waited waits still. A ratified candidate waits until its test replaces it.
void put_phase_offer(Json& state, const Json& result, int phase);

/// Puts `restated`, a reconstruction of the person's `original` wording, to them in place of what waited: a consent
/// tests it, a refusal tests the original, a revision of their own is put in its place.
void put_reconstruction(Json& state, std::string_view original, std::string_view restated);

/// Lets go of the reconstruction that waits, and of it alone: what waited before it was offered waits again, and the
/// candidate that the dialogue keeps stays. The sentence that names what waits again; empty when nothing does.
std::string let_go_reconstruction(Json& state);

/// The person's own wording under the reconstruction that waits; empty when none waits.
std::string reconstructed_original(const Json& state);

/// Offers `premise` as settled, beside what waits.
void offer_premise(Json& state, std::string_view premise);

/// Takes back the premise on offer, if any, and gives it; the candidate under it waits still.
std::string withdraw_premise(Json& state);

/// Nothing waits, and nothing was let go: a test came to its verdict, or a new situation begins.
void clear_waiting(Json& state);

/// Lets go of what waits and of every copy of its candidate that the phases keep: the rule put to its proposer, its
/// confirmation, the verification's unknown verdict, the premise on offer, the candidate kept in the stored data. What
/// was found on the way stays, and a dialogue that stood in Phase 3 goes back to Phase 2. The candidate that was let
/// go, a premise never; empty when none waited.
std::string let_go_waiting(Json& state);

/// Withdraws a verdict's offer to add its maxim to the person's graph: a new /test, a new situation or a test that
/// failed takes the place of the question, and no later yes acts on the earlier maxim.
void withdraw_graph_offer(Json& state);

/// The rule put to its proposer was answered: no gate asks it again, and the stored data holds it no longer.
void close_rule_confirmation(Json& state);

/// A state kept from before the record holds what waits in the keys of its time: reads them once into the record, so
/// that they are never a second source later. Of a state that has the record, only a reconstruction kept in the key
/// of its time is read into it.
void read_older_waiting(Json& state, Track track);

/// The reply to a cancel of the rule put to its proposer, after `let_go_waiting`.
std::string let_go_rule_reply(std::string_view rule);

}  // namespace orrivane
