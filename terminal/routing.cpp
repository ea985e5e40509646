/*
 * Prepares a turn for the dialogue through gates that pass their findings on in `Turn`.
 * `classify_turn` has to come before `small_talk` and `extract_entities`, which both branch on the
 * `utterance_type` it sets. Only `small_talk` can end the turn; the other gates always pass.
 * Strain readings and stored entities outlive the turn in the conversation.
 */
#include "terminal/routing.h"

#include "engine/core/measures.h"
#include "engine/core/stand_in.h"
#include "engine/moral_test/reflexes.h"
#include "support/console.h"
#include "support/lists.h"
#include "terminal/reply_frame.h"

namespace orrivane {
namespace {

constexpr double ALARM_PROXIMITY = 0.72;
constexpr double CRITICAL_IE = 0.6;
constexpr double CRITICAL_RISE = 0.1;
constexpr std::size_t READINGS_KEPT = 20;

constexpr StandIn FACTS_STOOD_IN{
    "reading of the facts",
    "the entities below are the words that the classifier found, and the category and constraints are defaults."};

}  // namespace

// A dialogue under way decides the type by itself, and exploration wins if both flags are set. The
// classifier is then not asked, so a short "yes" in mid-dialogue cannot be taken for small talk.
GateOutcome classify_turn(Conversation& conversation, Turn& turn) {
  if (json::truthy(conversation.dialogue_state, "in_epistemic_exploration")) {
    turn.utterance_type = UtteranceType::EPISTEMIC;
    turn.epistemic_tier = EpistemicTier::EXPLORATORY;
  } else if (json::truthy(conversation.dialogue_state, "in_maxim_discovery")) {
    turn.utterance_type = UtteranceType::MORAL;
    console::line("[STICKY-STATE]: Mid-dialogue override → MORAL");
  } else {
    const UtteranceClassification found = classify_utterance_type(turn.user_input);
    turn.utterance_type = found.classification;
    turn.epistemic_tier = found.epistemic_tier;
    console::line("\n[CLASSIFICATION]: {}{} (confidence: {:.2f})", turn.utterance_type, turn.tier_label(),
                  found.confidence);
    console::line("  Reasoning: {}", found.reasoning);
  }

  if (turn.utterance_type != UtteranceType::CASUAL) {
    console::line("[ROUTING]: {} classification → Heavyweight path", turn.utterance_type);
  }
  if (turn.utterance_type == UtteranceType::EPISTEMIC_FACTUAL_CLAIM) {
    console::line("[TRUTH-CLAIM]: Factual assertion requires external verification");
  }
  return GateOutcome::PASS;
}

GateOutcome small_talk(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::CASUAL) return GateOutcome::PASS;
  // Casual wording is checked against the stored embeddings before it is answered lightly. An
  // alarm records the pillar and lets the turn go on instead of ending it with a chat reply.
  if (const Reflex reflex = check_bip_reflex(turn.user_input, conversation.fen_embeddings, ALARM_PROXIMITY);
      reflex.alarm) {
    turn.pillar = reflex.target_pillar.value_or("");
    console::line("\n[BIP ALARM]: Structural Proximity to {} ({:.2f})", turn.pillar, reflex.max_sim);
    console::line("[!] Engaging deep analysis...");
    return GateOutcome::PASS;
  }
  const std::optional<std::string> response = casual_answer(turn.user_input);
  // `casual_answer` has already told the person why, so the turn ends quietly and the conversation
  // records no reply.
  if (!response) return GateOutcome::END_TURN;
  console::line("\nOrrivane (Casual) > {}", *response);
  conversation.context_buffer.push_back("Orrivane > " + *response);
  return GateOutcome::END_TURN;
}

GateOutcome sense_strain(Conversation& conversation, Turn& turn) {
  std::deque<double>& history = conversation.ie_history;
  turn.baseline_ie = calculate_system_ie(conversation.driver);
  // Taken before the new reading is stored; afterwards `back()` would be that reading and the
  // difference always zero. A first reading has no predecessor and counts as no rise.
  const double delta_ie = history.empty() ? 0.0 : turn.baseline_ie - history.back();
  history.push_back(turn.baseline_ie);
  if (history.size() > READINGS_KEPT) history.pop_front();

  // Level or rise alone suffices, and both limits are exclusive. Going from 0.30 to 0.45 is
  // critical by its rise of 0.15, though 0.45 is below 0.6; staying at 0.60 is stable.
  const bool critical = turn.baseline_ie > CRITICAL_IE || delta_ie > CRITICAL_RISE;
  turn.burden_report = fmt::format("SYSTEM_STRAIN: {}", critical ? "CRITICAL" : "STABLE");
  // In an organisation the figures are left out, and so the alert below, which prints this same
  // report, shows only the state.
  if (!conversation.is_organisation()) {
    turn.burden_report += fmt::format(" | IE: {:.3f} | dHIST: {:+.4f}", turn.baseline_ie, delta_ie);
  }
  if (critical) console::line("  [!] SENSORY ALERT: {}", turn.burden_report);
  return GateOutcome::PASS;
}

GateOutcome extract_entities(Conversation& conversation, Turn& turn) {
  Json& stored_data = conversation.dialogue_state["stored_data"];
  // `facts_stored` is only read here, not set, so extraction repeats on later turns until that
  // flag is raised elsewhere.
  if (json::truthy(stored_data, "facts_stored") || turn.utterance_type == UtteranceType::CASUAL ||
      turn.utterance_type == UtteranceType::EPISTEMIC_FACTUAL_CLAIM) {
    return GateOutcome::PASS;
  }
  const Phase1FactsResult extraction = extract_phase_1_facts(conversation.full_context, turn.user_input);
  const StoredFacts& facts = extraction.facts_stored;
  turn.gate_facts = facts;

  // Entities build up over the turns without duplicates, while constraints and category are
  // replaced by the latest reading. Stored "nurse, patient" and new "patient, family" give three
  // entities, yet the console lists just the two from this turn.
  std::vector<std::string> entities = json::texts(stored_data, "entities");
  for (const std::string& entity : facts.entities) lists::add_once(entities, entity);
  stored_data.update(
      {{"entities", entities}, {"constraints", facts.constraints}, {"human_category", facts.human_category}});

  console::line("\n{0:=<70}\n  [ENTITY EXTRACTION]\n{0:=<70}", "");
  if (!extraction.extracted) console::line("  {}", said_in_place(FACTS_STOOD_IN));
  console::line("  Entities: {}", json::plain_text(facts.entities));
  console::line("  Category: {}", facts.human_category);
  console::line("  Constraints: {}", json::plain_text(facts.constraints));
  console::line("{:=<70}\n", "");
  return GateOutcome::PASS;
}

}  // namespace orrivane
