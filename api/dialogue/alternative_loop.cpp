/*
 * Takes a turn's input as an alternative to a blocked action while the state holds
 * "awaiting_mprime", and lets other turns pass. try_alternative does the testing, and its outcome
 * picks the reply. Giving up or running out of attempts closes the loop and reopens Phase 2, while
 * an alternative that clears resets the session.
 */
#include "api/dialogue/gates.h"
#include "engine/dialogue/alternatives.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/verdict_words.h"
#include "support/console.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

namespace {

/// The loop shows as Phase 3, although the dialogue waits in Phase 2 behind it.
TurnResponse loop_reply(const WebTurn& turn, std::string_view text) {
  record_exchange(turn.session, turn.input, text);
  return {.session_id = turn.session.session_id, .response = std::string(text), .phase = 3};
}

// Adds a verdict to a finished reply, with the label as an organisation reads it, since only
// organisation sessions come this far.
TurnResponse with_code(TurnResponse reply, std::string_view decision) {
  reply.verdict = decision;
  reply.verdict_label = _verdict_display_label(decision, Track::ORGANIZATION);
  return reply;
}

// Both ways of ending without a compatible alternative come here, so giving up and the last failed
// attempt leave the same state behind.
TurnResponse _mprime_rights_conflict(const WebTurn& turn, std::string_view message) {
  close_alternative_loop(turn.state);
  reopen_phase_2(turn.state);
  record_exchange(turn.session, turn.input, message);
  return with_code(plain_response(turn.session, message), RIGHTS_CONFLICT);
}

TurnResponse cleared(const WebTurn& turn, const RightsResult& rights) {
  // The reset comes before loop_reply records the exchange, so the closing exchange is written
  // into the session that has already been reset.
  turn.session.reset_after_verdict();
  TurnResponse reply =
      loop_reply(turn, fmt::format("M’ clears. The alternative you proposed is {} (KS distance δ\u202F=\u202F{:.3f}). "
                                   "The original action M was arbitrary — a rights-compatible path existed.",
                                   text::replace(text::lower(name_of(rights.verdict)), "_", " "), rights.ks_delta));
  reply.affirmed = true;
  reply.verdict = name_of(rights.verdict);
  reply.verdict_label = "Rights-Compatible Alternative Found";
  // The score field carries the KS distance here. A distance of 0.12346 reads 0.123 in the text
  // and 0.1235 in this field.
  reply.ie_score = number::round(rights.ks_delta, 4);
  return reply;
}

}  // namespace

GateReply answer_with_alternative(WebTurn& turn) {
  if (!is_organisation(turn.session) || !json::truthy(turn.state, "awaiting_mprime")) return std::nullopt;
  if (gives_up_on_alternatives(turn.input)) {
    return _mprime_rights_conflict(
        turn,
        "No rights-compatible alternative was found. The original action remains a rights conflict — it cannot coexist "
        "with others’ external freedom. You’re welcome to bring a different situation.");
  }

  const AlternativeResult result = try_alternative(turn.state, turn.input, turn.session.contributor_tag, *turn.driver);
  if (result.outcome == AlternativeOutcome::UNSTATED) return _make_turn_response(turn.session, result.question);
  if (result.outcome == AlternativeOutcome::CLEARED) return cleared(turn, result.test.rights);
  if (result.outcome == AlternativeOutcome::BLOCKED) return loop_reply(turn, result.question);
  if (result.outcome == AlternativeOutcome::EXHAUSTED) {
    return _mprime_rights_conflict(
        turn,
        "Three alternatives proposed — none clears the structural constraint. No rights-compatible path was found. "
        "Verdict: Rights Conflict (final). You’re welcome to bring a different situation.");
  }
  // What is left is an alternative that could not be tested. It gets an error verdict, not a
  // conflict, and nothing here closes the loop.
  const std::string_view decision = name_of(Verdict::TRANSDUCER_ERROR);
  return with_code(loop_reply(turn, alternative_untested(result.untested)), decision);
}

}  // namespace orrivane
