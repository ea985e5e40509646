/*
 * Keeps the four parts of a proposed rule in a JSON object, with one key for each slot. Model
 * replies are merged into it, the first slot still open can be asked for, and the values are shown
 * as a status list or joined into one sentence. A slot counts as confirmed when its value is
 * truthy, and the other functions build on that test.
 */
#include "engine/socratic/org_slots.h"

#include "engine/socratic/analyst_reply.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

struct SlotWording {
  RuleSlot slot;
  std::string_view label;
  std::string_view description;
};

// The rows must stand in the order in which RuleSlot declares its values, because
// `slot_description` uses the value as an index. The order also decides which open slot comes
// first.
constexpr std::array<SlotWording, 4> SLOTS{{
    {RuleSlot::ROLE, "ROLE", "the capacity or role in which you are proposing this rule"},
    {RuleSlot::ACTION, "ACTION", "the specific action or rule being proposed"},
    {RuleSlot::CONDITIONS, "CONDITIONS", "the specific circumstances or conditions under which the rule applies"},
    {RuleSlot::AFFECTED, "AFFECTED PARTIES", "the parties whose freedom of action this rule directly affects"},
}};

bool is_confirmed(const Json& org_slots, RuleSlot slot) { return json::truthy(org_slots, name_of(slot)); }

void merge_single_slot(Json& org_slots, const Json& reply) {
  const std::string name = text::lower(analyst_reply::field(reply, "slot_filled"));
  const std::string value = analyst_reply::field(reply, "slot_value");
  // An unknown slot name or an empty value changes nothing.
  if (named<RuleSlot>(name) && !value.empty()) org_slots[name] = value;
}

}  // namespace

std::string slot_value(const Json& org_slots, RuleSlot slot) {
  if (!is_confirmed(org_slots, slot)) return "";
  const Json& value = json::at(org_slots, name_of(slot));
  // A list is shown as one text: two parties "tenants" and "owners" become "tenants, owners".
  return value.is_array() ? text::join(lists::map(value, json::plain_text), ", ") : json::plain_text(value);
}

std::optional<RuleSlot> first_open_slot(const Json& org_slots) {
  for (const SlotWording& each : SLOTS) {
    if (!is_confirmed(org_slots, each.slot)) return each.slot;
  }
  return std::nullopt;
}

std::string_view slot_description(RuleSlot slot) { return SLOTS[static_cast<std::size_t>(slot)].description; }

std::string slot_status(const Json& org_slots) {
  const auto line = [&](const SlotWording& each) {
    const bool confirmed = is_confirmed(org_slots, each.slot);
    return fmt::format("  {}: {}", each.label,
                       confirmed ? "[CONFIRMED] " + slot_value(org_slots, each.slot) : "[NEEDED]");
  };
  return text::join(lists::map(SLOTS, line), "\n");
}

std::string assembled_rule(const Json& org_slots) {
  const std::string role = slot_value(org_slots, RuleSlot::ROLE);
  const std::string action = slot_value(org_slots, RuleSlot::ACTION);
  const std::string conditions = slot_value(org_slots, RuleSlot::CONDITIONS);
  const std::string affected = slot_value(org_slots, RuleSlot::AFFECTED);
  // An action that is long, says "shall" or already contains the conditions would read badly
  // inside "Members in … may …", so it is set out in labelled parts. "Ration water" with the
  // condition "supplies run low" takes the sentence form.
  const bool action_is_full_rule =
      text::length(action) > 80 || text::contains_any(text::lower(action), {"shall", text::lower(conditions)});
  return action_is_full_rule
             ? fmt::format("[{}] {} — condition: {} — affecting: {}", role, action, conditions, affected)
             : fmt::format("Members in {} may {} when {} — affecting {}", role, action, conditions, affected);
}

void merge_slot_fills(Json& org_slots, const Json& reply, SlotMerge merge) {
  if (!json::has(reply, "slot_fills")) return;
  const Json& fills = json::at(reply, "slot_fills");
  // When slot_fills is there but is no object, null for instance, the reply is read as naming a
  // single slot.
  if (!fills.is_object()) return merge_single_slot(org_slots, reply);

  for (const SlotWording& each : SLOTS) {
    const std::string name(name_of(each.slot));
    const std::string fill = json::truthy(fills, name) ? analyst_reply::field(fills, name) : "";
    // An empty fill never clears a slot. A confirmed value is replaced only under REVISE;
    // otherwise just the open slots are filled.
    if (!fill.empty() && (merge == SlotMerge::REVISE || !is_confirmed(org_slots, each.slot))) org_slots[name] = fill;
  }
}

}  // namespace orrivane
