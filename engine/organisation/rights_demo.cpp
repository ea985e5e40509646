/*
 * Turns a verdict and its impacts into words, fills a prompt with them and sends it through
 * `counsel`, the one place that calls the model. The second text takes the same road with only the
 * name of the last verdict. Nothing is kept between calls.
 */
#include "engine/organisation/rights_demo.h"

#include "engine/core/gateway.h"
#include "engine/organisation/prompts.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

const OrderedMap<std::string> PARTY_NAMES{
    {"littlejohn", "Little John"},
    {"marian", "Maid Marian"},
    {"sheriff", "the Sheriff of Nottingham"},
    {"villagers", "the villages of Nottinghamshire"},
};

// A tag that the table lacks stands for itself: "marian" gives "Maid Marian", "tuck" stays "tuck".
std::string party_name(const std::string& tag) { return PARTY_NAMES.value_or(tag, tag); }

std::string domain_summary(const ImpactList& impact_list) {
  std::vector<std::string> harms;
  for (const ImpactItem& item : impact_list) {
    // Only severities that weigh below zero are harms; one that weighs exactly zero is left out
    // too.
    if (impact_of(item.severity) >= 0.0) continue;
    harms.push_back(fmt::format("{}: {}", text::replace(item.id, "BOUGH_", ""), item.severity));
  }
  return text::or_else(text::join(harms, "; "), "no significant domain interference detected");
}

// A reply of nothing but blanks is stripped to "", so callers can't tell it from a failed call.
std::string counsel(const std::string& prompt, int max_tokens, double temperature) try {
  return text::strip(call_llm_text(
      prompt, {.call_type_override = CallType::COUNSEL, .max_tokens = max_tokens, .temperature = temperature}));
} catch (const std::exception&) {
  return "";
}

}  // namespace

std::string generate_rights_demo_narrative(std::string_view proposed_rule, const RightsResult& verdict_result,
                                           const ImpactList& impact_list) {
  const std::string prompt = prompts::rights_demo_narrative.fill({
      {"rule", proposed_rule},
      {"impacts", domain_summary(impact_list)},
      {"verdict", name_of(verdict_result.verdict)},
      {"exclusion", verdict_result.iis_found ? "True" : "False"},
      {"blocked", text::or_else(text::join(lists::map(verdict_result.affected_agents, party_name), ", "), "none")},
  });
  return counsel(prompt, 350, 0.3);
}

std::string suggest_rights_demo_rule(std::string_view previous_verdict) {
  std::string prior_note;
  // Compared by spelling: the caller must pass the verdict as `name_of` writes it, or COEXISTS
  // would be taken for a verdict to improve on.
  if (!previous_verdict.empty() && previous_verdict != name_of(Verdict::COEXISTS)) {
    prior_note = fmt::format(
        "A previous rule produced a verdict of {}. Try to propose a rule that distributes burden more "
        "proportionally.\n\n",
        previous_verdict);
  }
  return counsel(prompts::rights_demo_rule.fill({{"prior_note", prior_note}}), 150, 0.5);
}

}  // namespace orrivane
