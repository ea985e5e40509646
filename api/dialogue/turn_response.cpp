/*
 * Builds the replies that a dialogue turn sends. The basic one reads the session's dialogue state,
 * the next adds the organisation's flags, and a turn without a result puts its outcome on top of
 * that.
 */
#include "api/dialogue/turn_response.h"

#include "inference/authorization.h"

namespace orrivane {

TurnResponse plain_response(const OrrivaneSession& session, std::string_view text) {
  const Json& state = session.dialogue_state;
  return {.session_id = session.session_id,
          .response = std::string(text),
          .phase = json::integer(state, "current_phase", 1),
          .depth = json::integer(state, "depth"),
          .affirmed = json::truthy(state, "affirmed")};
}

TurnResponse _make_turn_response(OrrivaneSession& session, std::string_view text) {
  TurnResponse reply = plain_response(session, text);
  reply.briefing_active = json::truthy(session.dialogue_state, "in_briefing_elicitation");
  reply.org_phase3_ready = json::truthy(session.dialogue_state, "org_phase3_auto");
  // Telling the flag uses it up, so build this reply once per turn: a second one would report
  // false.
  session.dialogue_state.erase("org_phase3_auto");
  return reply;
}

TurnResponse unanswered_turn(OrrivaneSession& session, std::string_view text, TurnOutcome outcome) {
  TurnResponse reply = _make_turn_response(session, text);
  reply.outcome = outcome;
  return reply;
}

// The permission is asked anew here, so the answer tells how things stand now, not why the call
// failed.
TurnOutcome unanswered_outcome() { return inference_permission().allowed ? TurnOutcome::FAILED : TurnOutcome::REFUSED; }

void record_exchange(OrrivaneSession& session, std::string_view input, std::string_view reply) {
  session.push_context("Person", input);
  session.push_context("Orrivane", reply);
}

}  // namespace orrivane
