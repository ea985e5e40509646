/*
 * Assembles the prompts for a conversation about a group's situation and for the brief that ends
 * it. Each turn is built afresh from the values passed in, since nothing is kept between calls.
 * Notes on the stored brief, the names and the proposed ends go into the template, then the
 * transcript, the latest input and, late in the conversation, an order to close are appended. The
 * finishing call turns the whole dialogue into one brief, which can come back later as the
 * existing brief of a new turn.
 */
#include "engine/collective/briefing.h"

#include "engine/collective/prompts.h"
#include "engine/core/briefing_templates.h"
#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Sent only along with a stored brief, because it points the model to that brief's OPEN QUESTIONS
// section.
constexpr std::string_view REOPENING =
    "The person is reopening this conversation. Do not re-ask anything already established above — acknowledge "
    "briefly what's already known and pick up from the OPEN QUESTIONS section, or anything new the person wants to add "
    "or revise. After each answer, check whether the remaining OPEN QUESTIONS have now been addressed by the "
    "conversation. The moment they have — do not wait for all of them if the picture is genuinely settled — say so "
    "plainly and tell the person to type 'ready' rather than asking another question.";

constexpr std::string_view FORCED_CLOSE =
    "OVERRIDE — do not ask another question this turn, no matter how incomplete the picture feels. Briefly acknowledge "
    "what you've learned, state plainly that this is enough to go on, and tell the person to type 'ready' — or simply "
    "go ahead and propose their first requirement now.";

// Gives one text for a single placeholder, in a fixed order: stored brief, names, ends. Whatever
// is empty adds nothing, so a first conversation with no names or ends fills the placeholder with
// the empty text.
std::string turn_notes(const BriefingTurn& turn) {
  std::string notes;
  if (!turn.existing_brief.empty()) {
    notes += "EXISTING SITUATION BRIEF (from a previous conversation):\n" + turn.existing_brief + "\n\n" +
             std::string(REOPENING) + "\n";
  }
  if (!turn.participant_names.empty()) {
    notes += "PARTICIPANTS IN THIS DECISION: " + text::join(turn.participant_names, ", ") +
             ". Use these names naturally in conversation and refer to them by name in your questions — do not invent "
             "a name, and do not refer to anyone as \"the narrator\" or similar.\n";
  }
  if (!turn.existing_ends_text.empty()) {
    notes += "ENDS ALREADY PROPOSED FOR THIS PROJECT:\n" + turn.existing_ends_text + "\n";
  }
  return notes;
}

}  // namespace

std::string run_project_briefing_turn(const BriefingTurn& turn) {
  // The guide goes in before the notes. In the other order, a stored brief that happened to
  // contain "{pillar_guide}" would have the guide written into it.
  std::string prompt = text::replace(project_briefing_prompt(), "{pillar_guide}", PILLAR_GUIDE);
  prompt = text::replace(prompt, "{existing_ends}", turn_notes(turn));
  if (!turn.context.empty()) {
    prompt += "\n\nCONVERSATION SO FAR:\n" + turn.context + "\n\n";
    // The wording must match what the prompt holds: OPEN QUESTIONS may be mentioned only when a
    // brief was included above, otherwise the model would be sent to a section that isn't there.
    prompt += turn.existing_brief.empty()
                  ? "Continue the conversation. Ask exactly one question for what remains unestablished. Do not "
                    "restate facts already covered above."
                  : "Continue the conversation. If the OPEN QUESTIONS above are now addressed, say so and suggest the "
                    "person type 'ready' — otherwise ask exactly one question for what remains unestablished. Do not "
                    "restate facts already covered above.";
  }
  if (!turn.user_input.empty()) prompt += "\n\nPerson: " + turn.user_input + "\nOrrivane:";
  // Comes last so that it follows the request for exactly one more question, which it overrides.
  // With the threshold at 5, a count of 4 still asks and a count of 5 or more closes.
  if (turn.turn_count >= PROJECT_BRIEFING_FORCE_ADVANCE_TURN) prompt += "\n\n" + std::string(FORCED_CLOSE);
  return text::strip(call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 1000}));
}

std::string finalize_project_brief(std::string_view elicitation_dialogue,
                                   const std::vector<std::string>& participant_names, std::string_view existing_brief) {
  const std::string participants_note =
      participant_names.empty()
          ? ""
          : " Refer to participants by their actual names: " + text::join(participant_names, ", ") +
                ". Do not use \"the narrator,\" \"the person,\" or similar placeholders.";
  // Without an earlier brief this is empty and its placeholder simply vanishes. With one, the
  // model is told to merge, since the dialogue alone would lose points that were not raised again.
  const std::string brief_note =
      existing_brief.empty()
          ? ""
          : "EXISTING BRIEF (from before this conversation continued):\n" + std::string(existing_brief) +
                "\n\nThis conversation continues from that brief. Produce ONE updated brief that merges the two — "
                "carry "
                "forward anything from the existing brief that wasn't revisited, update or resolve anything the new "
                "conversation changed or answered, and add anything genuinely new. Do not produce two separate "
                "briefs.\n\n";
  // Each placeholder is replaced in turn over the whole text, so a brief that holds "{dialogue}" gets it filled too.
  std::string prompt = text::replace(prompts::project_brief_finalize.fill(), "{participants_note}", participants_note);
  prompt = text::replace(prompt, "{existing_brief_note}", brief_note);
  prompt = text::replace(prompt, "{dialogue}", elicitation_dialogue);
  return text::strip(call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 1200}));
}

}  // namespace orrivane
