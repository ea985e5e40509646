#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantage_engine/mediation_store.h"

/// A joined web mediation moves on a phase only when every participant has confirmed the move, and ends when every
/// participant has ratified the agreed maxim. Only the session's `participants` count; none at all counts as everyone.
/// Each load-change-save holds the connection's lock, so no confirmation or ratification is lost to another's. None
/// calls a model, and the tag is recorded as given.
namespace orrivane {

struct PhaseConfirmResult {
  bool ok = false;
  bool advanced = false;
  std::string new_phase;  ///< The phase after the call; empty when there is no such session.
  std::optional<std::vector<std::string>> waiting_for;  ///< When the confirmation was kept without an advance.
};
/// `ok`, `advanced`, `new_phase`, then `waiting_for` when set.
void to_json(Json& out, const PhaseConfirmResult& result);

/// Refused, with nothing kept, in PENDING, RATIFICATION and the closed phases; an unset phase is OPENING. A save that
/// the store refused is `ok` false too, in the phase the session stays in.
PhaseConfirmResult confirm_phase_advance(KuzuDriver& driver, std::string_view session_id,
                                         std::string_view contributor_tag);

/// Stores the text as both the agreed maxim and the candidate, in any phase. The save's result.
bool set_agreed_maxim(KuzuDriver& driver, std::string_view session_id, std::string_view maxim_text);

/// The wording that a sign-off of the session accepts: its agreed maxim, else the mediator's candidate.
std::string bridge_maxim(const Json& session);

/// A sign-off accepts the bridge maxim as it then stood: when `maxim` is to stand in place of another wording, every
/// sign-off of the session (as `_med_load` gave it) is taken back, and the history says so where a party had signed
/// off. Call it holding the connection's lock, with the session as it stands. False when the save failed.
bool take_back_sign_offs(KuzuDriver& driver, std::string_view session_id, const Json& session, std::string_view maxim);

struct RatificationResult {
  bool ok = false;
  bool all_ratified = false;
  std::string agreed_maxim;  ///< The agreed maxim, else the candidate.
  std::optional<Json> ratifications;
  std::optional<std::vector<std::string>> participants;
};
/// `ok`, `all_ratified`, `agreed_maxim`, then `ratifications` and `participants` when the session was found.
void to_json(Json& out, const RatificationResult& result);

/// Whether the party's sign-off would be the last one, completing the session: every other participant has signed
/// off. Reads only.
bool closes_with_sign_off(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag);

/// Records the party's sign-off in any phase; the last one completes the session as RATIFIED. Not `ok` when the
/// session is missing or the store refused the save.
RatificationResult submit_ratification(KuzuDriver& driver, std::string_view session_id,
                                       std::string_view contributor_tag);

}  // namespace orrivane
