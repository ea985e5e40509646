/*
 * Builds the texts of a turn on the organisation track: the analyst's prompt, then the words for
 * the proposer. Both are made from the turn, and the second also from the finding and the audit
 * that the analyst's reply left; nothing here writes to the dialogue's records. org_voice settles
 * a confirmation in fixed words, otherwise sends voice_prompt to the model, and falls back on the
 * engine's own text when the reply can't be spoken. The fallback must answer the same case as the
 * prompt did, which is why both readiness paths draw on readiness_of.
 */
#include "engine/socratic/org_wording.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/prompt_blocks.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/analyst_reply.h"
#include "engine/socratic/org_slots.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"

namespace orrivane {
namespace {

using prompt_parts::block;
using prompt_parts::bulleted;

constexpr LlmOptions VOICE_CALL{
    .call_type_override = CallType::SOCRATIC, .max_tokens = 2000, .temperature = 0.6, .thinking = Thinking::LOW};

// The fallback relies on an empty list giving an empty text. With an indent of two spaces and no
// claims, the result is the indented line "— None made during this dialogue."
std::string claim_lines(const std::string& indent, const std::vector<std::string>& claims) {
  return text::or_else(bulleted(indent + "— According to currently available information, ", claims),
                       indent + "— None made during this dialogue.");
}

// The section is there even without a brief, so that the analyst is told to work from the declared
// slots alone.
std::string graph_block(std::string_view org_graph_brief) {
  return text::or_else(block("\nGRAPH DATA — declared ends already in the system:\n", org_graph_brief, "\n"),
                       "\nGRAPH DATA: No graph data available — the system will run on declared slots only.\n");
}

// These claims are the stored ones from earlier turns, as this turn's reply doesn't exist yet. The
// block reaches the analyst only while a slot is open: with all four confirmed, a readiness turn
// uses a prebuilt reply.
std::string readiness_block(const Phase2Turn& turn) {
  if (!turn.options.readiness_check) return "";
  return prompts::org_readiness.fill(
      {{"claims", claim_lines("  ", json::texts(turn.stored_facts, "world_knowledge_claims"))}});
}

/// What a readiness summary is made of.
struct Readiness {
  std::string graph;
  std::string claims;
  std::string gaps;
};

// Claims and gaps are those of this turn's reply. A prebuilt readiness reply carries the stored
// lists, so the summary then covers the earlier turns too.
Readiness readiness_of(const Phase2Turn& turn, const RuleAudit& audit) {
  return {.graph = text::or_else(turn.options.org_graph_brief, "No graph data available."),
          .claims = claim_lines("", audit.claims),
          .gaps = text::or_else(bulleted("— ", audit.gaps), "— None remaining.")};
}

/// The readiness summary in the engine's own words, for when the model gives none: the proposer's next line answers
/// its closing question.
std::string plain_readiness(const Readiness& readiness) {
  return fmt::format(
      "1. GRAPH SUMMARY — {}\n\n"
      "2. WORLD-KNOWLEDGE CLAIMS made this dialogue:\n{}\n\n"
      "3. PROVISIONAL GAPS remaining:\n{}\n\n"
      "The graph contains sufficient information to run the rights analysis. Shall I proceed, or would you like to "
      "refine the rule further?",
      readiness.graph, readiness.claims, readiness.gaps);
}

// The order of the cases is the order of priority. Readiness comes before the gaps because its
// summary lists them itself; tested later, an open gap would turn the summary into one more
// question.
std::string voice_prompt(const Phase2Turn& turn, const Phase2Finding& finding, const RuleAudit& audit) {
  const std::string head = prompts::org_voice_head.fill({{"register", CCL_REGISTER}, {"frame", KANTIAN_REGISTER}});
  const std::string gaps = bulleted("— ", audit.gaps);
  if (turn.options.readiness_check) {
    const Readiness readiness = readiness_of(turn, audit);
    return prompts::org_voice_readiness.fill(
        {{"head", head}, {"graph", readiness.graph}, {"claims", readiness.claims}, {"gaps", readiness.gaps}});
  }
  if (!gaps.empty()) return prompts::org_voice_gaps.fill({{"head", head}, {"gaps", gaps}, {"input", turn.user_input}});
  // The reply's slot fills are merged before the voice is called, so a slot filled in this turn
  // isn't asked for again.
  if (const auto open = first_open_slot(turn.slots())) {
    return prompts::org_voice_slot.fill({
        {"head", head},
        {"slot", slot_description(*open)},
        {"role", text::or_else(slot_value(turn.slots(), RuleSlot::ROLE), "participant")},
        {"input", turn.user_input},
    });
  }
  return prompts::org_voice_question.fill({{"head", head}, {"analysis", finding.analysis}, {"input", turn.user_input}});
}

}  // namespace

std::string org_analyst_prompt(const Phase2Turn& turn) {
  const Phase2Options& options = turn.options;
  const Json slots = turn.slots();
  // An `org_type` of "hospital" gives "your hospital".
  const std::string parties = text::or_else(block("your ", options.org_type, ""), "parties in this context");
  const std::string principle = json::text(turn.stored_facts, "generalized_principle");
  // These were stored by earlier turns, and the model learns of them through this prompt.
  const std::string gaps = bulleted("  - ", json::texts(turn.stored_facts, "iis_critical_gaps"));
  return prompts::analyst_org.fill({
      {"orientation", SYSTEM_ORIENTATION_BLOCK},
      {"charter", prompts::org_charter.fill()},
      {"graph", graph_block(options.org_graph_brief)},
      {"briefing", block("BRIEFING:\n", options.situation_brief, "\n\n---\n")},
      {"search", block("SEARCH CONTEXT:\n", options.search_context, "\n\n---\n")},
      {"precedents", block("\n", options.org_precedents, "\n")},
      {"context", turn.full_context},
      {"bough_reference", prompts::bough_reference.fill()},
      {"steps", prompts::org_steps.fill({{"parties", parties}})},
      {"readiness", readiness_block(turn)},
      {"principle", block("\nESTABLISHED PRINCIPLE (Step 0A, confirmed earlier): ", principle, "\n")},
      {"gaps", block("\nOPEN IIS-CRITICAL GAPS (Step 0D/E, not yet resolved):\n", gaps, "\n")},
      {"slots", slot_status(slots)},
      {"conditions_note", slot_value(slots, RuleSlot::CONDITIONS).empty() ? prompts::org_conditions_note.fill() : ""},
      {"public_authority", options.is_public_authority ? prompts::org_public_authority.fill() : ""},
      {"input", turn.user_input},
      {"depth", std::to_string(turn.depth())},
  });
}

std::string org_voice(const Phase2Turn& turn, const Phase2Finding& finding, const RuleAudit& audit) {
  // A CONFIRM without a candidate has nothing to quote and goes on to the model.
  if (finding.is(DialogueMove::CONFIRM) && !finding.candidate.empty()) {
    return fmt::format(
        "The proposed rule is: “{}”\n\nIs this the rule you want to submit for the formal rights test, or does it need "
        "adjustment? Type ‘yes’ to proceed.",
        text::shorten(finding.candidate, 120, "…"));
  }
  // An exception is not caught here: it reaches extract_phase_2_org, which salvages the finding.
  const std::string voice = strip_llm_artifacts(call_llm_text(voice_prompt(turn, finding, audit), VOICE_CALL));
  if (analyst_reply::is_speakable(voice)) return voice;
  // The dialogue counts the summary as given and reads the next line as its answer, so a summary it must be.
  if (turn.options.readiness_check)
    return said_in_place({analyst_reply::VOICE, plain_readiness(readiness_of(turn, audit))});
  return said_in_place({analyst_reply::VOICE, analyst_reply::plain_voice(finding)});
}

}  // namespace orrivane
