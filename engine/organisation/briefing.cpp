/*
 * Turns a member's account of a case into text and slots through three separate model calls. The
 * caller carries the data between them, since nothing is kept here: the conversation goes into
 * each turn, the whole dialogue into the summary, and a case context into the slot extraction. The
 * first two return the model's text stripped, the last a structured reply.
 */
#include "engine/organisation/briefing.h"

#include "engine/core/briefing_templates.h"
#include "engine/core/gateway.h"
#include "engine/organisation/prompts.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

std::string run_briefing_elicitation_turn(std::string_view context, std::string_view user_input,
                                          std::string_view graph_audit_text) {
  std::string prompt = text::replace(briefing_elicitation_prompt(), "{graph_audit}", graph_audit_text) + "\n\n";
  prompt += context.empty() ? prompts::briefing_opening.fill()
                            : prompts::briefing_continuation.fill({{"conversation", context}});
  // The prompt ends on the engine's own speaker label, so that the model goes on with its answer.
  // Without input, as at the opening, no turn is added.
  if (!user_input.empty()) prompt += fmt::format("\n\nPerson: {}\nOrrivane:", user_input);
  return text::strip(call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 1500}));
}

std::string finalize_case_context(std::string_view elicitation_dialogue) {
  const std::string prompt = prompts::briefing_finalize.fill({{"dialogue", elicitation_dialogue}});
  return text::strip(call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 2000}));
}

OrgSlots extract_org_slots_from_context(std::string_view case_context) {
  const std::string prompt = prompts::briefing_slots.fill({{"case_context", text::first(case_context, 3000)}});
  Json reply;
  guarded("[ORG SLOTS EXTRACT]: ",
          [&] { reply = call_llm(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 400}); });
  // After a failed call the reply is still null, so this yields null for each slot. A value that
  // isn't truthy, such as an empty string, becomes null too.
  const auto slot = [&](std::string_view name) { return json::truthy(reply, name) ? json::at(reply, name) : Json(); };
  return {.action = slot("action"), .conditions = slot("conditions"), .affected = slot("affected")};
}

}  // namespace orrivane
