#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

/// Before a rule is analysed, a member gives their account of the case in a short conversation, which the caller keeps.
namespace orrivane {

/// The engine's next question; empty when the call fails. `context` is the conversation so far, and empty at the
/// opening. `graph_audit_text` is what the graph shows.
std::string run_briefing_elicitation_turn(std::string_view context, std::string_view user_input,
                                          std::string_view graph_audit_text);

/// The conversation condensed into five labelled sections, with "[CONTESTED: ...]" on each claim where accounts
/// diverge; empty when the call fails.
std::string finalize_case_context(std::string_view elicitation_dialogue);

/// Each slot is null while the case doesn't establish it, and otherwise whatever the model gave, normally text.
struct OrgSlots {
  Json action;
  Json conditions;
  Json affected;
};
ORRIVANE_TO_JSON(OrgSlots, action, conditions, affected)

/// The proposed rule, as far as the case states it. Never throws: a failure leaves every slot null.
OrgSlots extract_org_slots_from_context(std::string_view case_context);

}  // namespace orrivane
