#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/audit/coherence_audit.h"

namespace orrivane {

/// How the turn's plan came back: a page tells a failed call and a reply that could not be read each as what it was.
enum class PlanOutcome { ANSWERED, FAILED, UNREAD };
constexpr auto names_of(PlanOutcome) { return std::array{"answered", "failed", "unread"}; }

struct AuditChatReply {
  std::string response;
  bool ready_to_act = false;                    ///< The person has just authorised a repair. Else both lists are empty.
  std::vector<Json> fix_actions;                ///< The operations to apply, first to last, as the model wrote them.
  std::vector<Json> findings_to_resolve;        ///< The ids of the findings that they settle, unchecked.
  PlanOutcome outcome = PlanOutcome::ANSWERED;  ///< Unless answered, `response` is the fixed reply of no plan.
};
ORRIVANE_TO_JSON(AuditChatReply, response, ready_to_act, fix_actions, findings_to_resolve, outcome)

/// One turn of talking the pending findings through, with two model calls. `chat_history` is the client's list of
/// `role` and `content` records. Nothing is applied or changed here. A failing model gives a fixed reply that
/// authorises nothing; throws GraphError when the graph can't be read.
AuditChatReply run_audit_chat_turn(std::string_view user_input, const std::vector<AuditFinding>& findings,
                                   const Json& chat_history, KuzuDriver& driver);

/// The findings and their repair plans in the words that the model is shown.
std::string _format_findings_for_chat(const std::vector<AuditFinding>& findings);

}  // namespace orrivane
