#include "inference/call_type.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/text.h"

namespace orrivane {
namespace {

struct Rule {
  CallType type;
  std::vector<std::string_view> any_of;
  std::string_view together_with;
};

/// The first rule that matches decides, so the order is part of the contract.
const std::vector<Rule> RULES = {
    {CallType::LIGHT,
     {"TIER 1 BYPASS", "ORRIVANE SUBSTRATE", "ANSWER QUESTIONS DIRECTLY AND INFORMATIVELY", "SESSION HARVEST",
      "CLASSIFY THE PERSON'S INPUT INTO EXACTLY ONE CATEGORY", "CATEGORIES:\n    - INTENT", "INTENT CLASSIFIER",
      "RETURN EXACTLY JSON", "VOZEDO VORERU"}},
    {CallType::SOCRATIC,
     {"DIALECTICAL ANALYST", "MORAL OPENING", "MAXIM DISCOVERY", "STRIPPED MAXIM", "IS THIS YOUR MAXIM"}},
    {CallType::SOCRATIC, {"PHASE 2"}, "MOVE A"},
    {CallType::SOCRATIC, {"PHASE 3"}, "VERIFY"},
    {CallType::CI_TEST,
     {"MAXIM TO TEST:", "PRINCIPLE BEING TESTED:", "EPISTEMIC NORM TO TEST:", "LOGICAL CONTRADICTION:",
      "STRUCTURAL EROSION:", "EPISTEMIC SELF-DEFEAT:"}},
    {CallType::TRANSDUCTION, {"STRUCTURAL ANALYST MAPPING", "SEVERITY OF IMPACT", "BASAL ENDS BELOW"}},
    {CallType::SOCRATIC, {"SOCRATIC", "FORMAL MAXIM", "LATENT END", "DISTILLER"}},
    {CallType::EPISTEMIC,
     {"EPISTEMIC EXPLORER", "RIGOROUS PHILOSOPHICAL INTERLOCUTOR", "BELIEF NORM", "WILL TO TRUTH"}},
    {CallType::COUNSEL,
     {"JURIDICAL LEDGER", "VOICE OF THE ORRIVANE", "UPAYA", "ORRIVANE SYNTHESIS", "METABOLIC BRIEF"}},
    {CallType::SCRIBE, {"ANCHOR_PILLAR", "LUMBER YARD"}},
    {CallType::RESEARCH_SYNTHESIS, {"RESEARCH SYNTHESIS:"}},
    {CallType::MEDIATION, {"MEDIATION SYNTHESIS:"}},
    {CallType::E2_SEED, {"E2 SEED DISTILLATION", "E2 SEED REFINEMENT"}},
    {CallType::E2_OPERATIONAL, {"E2 OPERATIONAL EXTRACTION"}},
    {CallType::REPORT, {"MANIFOLD REPORT SYNTHESIS:"}},
};

}  // namespace

CallType classify_call_type(std::string_view prompt) {
  const std::string upper = text::upper(prompt);
  // The C library's search skips ahead through a long prompt where a search for the first byte tries each.
  const auto in_prompt = [&](std::string_view phrase) {
    return phrase.empty() || ::memmem(upper.data(), upper.size(), phrase.data(), phrase.size()) != nullptr;
  };
  for (const Rule& rule : RULES) {
    if (std::ranges::any_of(rule.any_of, in_prompt) && in_prompt(rule.together_with)) return rule.type;
  }
  return CallType::LIGHT;
}

}  // namespace orrivane
