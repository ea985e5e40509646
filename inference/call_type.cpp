#include "inference/call_type.h"

#include <algorithm>
#include <vector>

#include "support/phrase_search.h"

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

/// A rule, as the bits of the phrases that it looks for.
struct Marks {
  CallType type;
  PhraseSearch::Found any_of = 0;
  PhraseSearch::Found together_with = 0;  ///< None when 0.
};

struct Classifier {
  std::vector<Marks> rules;
  PhraseSearch phrases;
};

Classifier build_classifier() {
  std::vector<std::string_view> phrases;
  const auto bit_of = [&](std::string_view phrase) -> PhraseSearch::Found {
    if (phrase.empty()) return 0;
    auto at = std::ranges::find(phrases, phrase);
    if (at == phrases.end()) at = phrases.insert(at, phrase);
    return PhraseSearch::Found{1} << (at - phrases.begin());
  };
  std::vector<Marks> rules;
  for (const Rule& rule : RULES) {
    Marks& marks = rules.emplace_back(Marks{.type = rule.type});
    for (const std::string_view phrase : rule.any_of) marks.any_of |= bit_of(phrase);
    marks.together_with = bit_of(rule.together_with);
  }
  return {.rules = std::move(rules), .phrases = PhraseSearch(phrases)};
}

}  // namespace

CallType classify_call_type(std::string_view prompt) {
  static const Classifier CLASSIFIER = build_classifier();
  const PhraseSearch::Found found = CLASSIFIER.phrases.in_upper_case_of(prompt);
  for (const Marks& rule : CLASSIFIER.rules) {
    if ((found & rule.any_of) != 0 && (found & rule.together_with) == rule.together_with) return rule.type;
  }
  return CallType::LIGHT;
}

}  // namespace orrivane
