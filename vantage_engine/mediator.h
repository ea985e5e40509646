#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/gateway.h"
#include "vantage_engine/mediation_store.h"

/// The AI mediator of a web mediation: it answers a party in the manner of the session's phase, signals when the phase
/// looks done, and prepares once, while the parties explore, a reframe of the conflict as a problem that they share.
/// Neither operation changes the phase; the caller establishes who speaks. No lock is held across a model call.
namespace orrivane {

/// How the mediator reaches the model: a prompt and its options, the reply's text; empty when the call failed.
using TextModel = std::function<std::string(std::string_view, const LlmOptions&)>;

struct MediatorTurnResult {
  std::string response;  ///< The reply without its signal line.
  std::string phase;  ///< As the turn found it; "ERROR" when there is no such session, or it went or closed meanwhile.
  std::string phase_objective;
  bool suggest_advance = false;
  bool reframe_ready = false;
  std::string candidate_maxim;         ///< Also stored as the session's candidate when not empty.
  std::optional<std::string> refusal;  ///< Why `response` is empty when nobody paid for the call; the service's to say.
};
ORRIVANE_TO_JSON(MediatorTurnResult, response, phase, phase_objective, suggest_advance, reframe_ready, candidate_maxim,
                 refusal)

/// Records the party's message and the mediator's reply, together. A call that gave nothing (failed, refused or empty)
/// records the message beside an empty reply and answers an empty `response` with no signal. Nothing is recorded when
/// the case was closed while the model was asked, though it was open before. A candidate that becomes the maxim the
/// parties sign off, since none was agreed, takes back their sign-offs of another wording. In EXPLORATION, once the
/// window of the dialogue before this turn holds six entries and no reframe is stored, prepares the reframe after the
/// reply.
MediatorTurnResult mediation_web_turn(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                                      std::string_view contributor_tag, std::string_view message,
                                      std::string_view org_precedents = "");

/// Stores the reframe that the model gives; a failure, or a call that nobody pays for, is printed and stores nothing.
void _compute_reframe_async(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                            std::string_view sa, std::string_view sb, std::string_view intake_report,
                            std::string_view history_block);

struct ObjectionResult {
  bool ok = false;
  std::string acknowledgment;
  std::optional<std::string> refusal;  ///< Why `acknowledgment` is empty when nobody paid for the call.
};
ORRIVANE_TO_JSON(ObjectionResult, ok, acknowledgment, refusal)

/// Puts the objection on record before the model is asked, then records it and the mediator's acknowledgment in the
/// history under the session's phase, null too; an acknowledgment that the model didn't give is not recorded. A call
/// that nobody pays for still leaves the objection in the history, and throws UnpaidCall. In any phase. Not `ok` when
/// the session is missing, or went meanwhile, or the store refused to put the objection on record.
ObjectionResult submit_objection(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                                 std::string_view contributor_tag, std::string_view objection_text);

}  // namespace orrivane
