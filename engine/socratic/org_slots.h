#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

/// The four slots from which an organisation's rule is built. They live in the dialogue's state as a record of texts
/// under the slots' names, where `affected` may also be a list of texts. A slot with a value is confirmed.
namespace orrivane {

enum class RuleSlot { ROLE, ACTION, CONDITIONS, AFFECTED };
constexpr auto names_of(RuleSlot) { return std::array{"role", "action", "conditions", "affected"}; }

/// Empty while the slot is open. A list is joined with commas.
std::string slot_value(const Json& org_slots, RuleSlot slot);

/// The slot to ask for next; nothing once all four are confirmed.
std::optional<RuleSlot> first_open_slot(const Json& org_slots);

/// What the slot holds, in words for the proposer.
std::string_view slot_description(RuleSlot slot);

/// One line for each slot, for the analyst.
std::string slot_status(const Json& org_slots);

/// The rule that four confirmed slots make.
std::string assembled_rule(const Json& org_slots);

enum class SlotMerge { FIRST_VALUE_WINS, REVISE };

/// Writes the non-empty `slot_fills` of an analyst's reply. A reply that names one slot in their place always replaces
/// its value. Throws std::runtime_error for a fill that is not text, keeping those before it.
void merge_slot_fills(Json& org_slots, const Json& reply, SlotMerge merge);

}  // namespace orrivane
