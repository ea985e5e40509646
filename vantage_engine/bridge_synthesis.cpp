#include "vantage_engine/bridge_synthesis.h"

#include <algorithm>
#include <vector>

#include "engine/core/ends.h"
#include "engine/core/reply_code.h"
#include "support/lists.h"
#include "support/text.h"
#include "vantage_engine/ends_report.h"
#include "vantage_engine/prompts.h"
#include "vantage_engine/tension_report.h"

namespace orrivane {
namespace {

constexpr std::size_t PILLARS_SHOWN = 8;
constexpr std::size_t ENDS_SHOWN = 3;
constexpr std::size_t TENSIONS_SHOWN = 3;

/// A blank line, then the group's heaviest ends on each of its first pillars.
void add_group(std::vector<std::string>& lines, std::string_view tag, const EndsReport& ends) {
  if (ends.pillars.empty()) {
    lines.push_back(fmt::format("\n{}: No active ends recorded.", tag));
    return;
  }
  lines.push_back(fmt::format("\n{}’s active ends by pillar:", tag));
  std::size_t shown = 0;
  for (const auto& [pillar, items] : ends.pillars) {
    if (shown++ == PILLARS_SHOWN) break;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < std::min(items.size(), ENDS_SHOWN); ++at) names.push_back(items[at].name);
    lines.push_back(fmt::format("  {}: {}", display_label(pillar), text::join(names, ", ")));
  }
}

/// The pillars of both groups, in the order of the first group's.
std::vector<std::string> shared_pillars(const EndsReport& first, const EndsReport& second) {
  std::vector<std::string> shared;
  for (const auto& [pillar, items] : first.pillars) {
    if (second.pillars.find(pillar)) shared.push_back(display_label(pillar));
  }
  return shared;
}

/// The ends behind the worst paths between the two groups, each once, in the order first seen.
std::vector<std::string> tension_domain(const TensionReport& tension, std::string_view a, std::string_view b) {
  const auto is_party = [&](std::string_view tag) { return tag == a || tag == b; };
  std::vector<std::string> names;
  std::size_t taken = 0;
  for (const TensionHotNode& path : tension.hot_nodes) {
    if (taken == TENSIONS_SHOWN) break;
    if (!is_party(path.source_contrib) || !is_party(path.target_contrib)) continue;
    ++taken;
    const std::string name = display_label(path.basal_end);
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  }
  return names;
}

/// How a proposal's maxim line says that it has none, besides the forms of none that any place may hold.
constexpr std::array<std::string_view, 12> NO_BRIDGE{
    "No bridge",    "No maxim", "I cannot offer",  "I can’t offer",   "I can't offer",    "Cannot be given",
    "Not possible", "Not yet",  "I don't think a", "I don’t think a", "I do not think a", "There is no fair bridge"};

}  // namespace

std::string get_mediation_graph_brief(KuzuDriver& driver, std::string_view stakeholder_a,
                                      std::string_view stakeholder_b) {
  const EndsReport ends_a = get_ends_report(driver, stakeholder_a);
  const EndsReport ends_b = get_ends_report(driver, stakeholder_b);
  std::vector<std::string> lines{"GRAPH CONTEXT (read-only — active ends and tension domain):"};
  add_group(lines, stakeholder_a, ends_a);
  add_group(lines, stakeholder_b, ends_b);

  const std::vector<std::string> shared = shared_pillars(ends_a, ends_b);
  lines.push_back(shared.empty()
                      ? "\nNo shared pillars detected — groups operate in distinct domains."
                      : fmt::format("\nShared pillars (potential common ground): {}", text::join(shared, ", ")));
  const std::vector<std::string> domain = tension_domain(get_tension_report(driver), stakeholder_a, stakeholder_b);
  if (!domain.empty()) lines.push_back(fmt::format("\nActive tension domain: {}", text::join(domain, ", ")));
  return text::join(lines, "\n");
}

std::string run_synthesis_call(const TextModel& call_llm_fn, std::string_view maxim_a, std::string_view maxim_b,
                               std::string_view stakeholder_a, std::string_view stakeholder_b,
                               std::string_view graph_brief, std::string_view rejection_context) {
  const std::string rejection =
      rejection_context.empty()
          ? ""
          : fmt::format("\n\nPrior rejection context (incorporate these objections into your next proposal):\n{}\n",
                        rejection_context);
  const std::string yielder_a = text::upper(stakeholder_a);
  const std::string yielder_b = text::upper(stakeholder_b);
  const std::string prompt = prompts::bridge_synthesis.fill({
      {"graph_brief", graph_brief},
      {"stakeholder_a", stakeholder_a},
      {"maxim_a", maxim_a},
      {"stakeholder_b", stakeholder_b},
      {"maxim_b", maxim_b},
      {"rejection", rejection},
      {"yielder_a", yielder_a},
      {"yielder_b", yielder_b},
  });
  return call_llm_fn(prompt, {.max_tokens = 1500, .temperature = 0.6});
}

BridgeMaxim bridge_candidate(std::string_view proposal) {
  // The prompt's own template line echoed is no maxim; the rest of the proposal is the model's reasoning, never a
  // principle to put to the parties.
  constexpr std::string_view KEY = "BRIDGE MAXIM:";
  std::vector<std::string> maxims;
  bool unread = false;
  for (const ReplyPlace& place : unechoed(reply_places(proposal, KEY, KeyCase::EXACT), "", KEY)) {
    if (says_none(place.value, NO_BRIDGE)) continue;
    // A question, or a sentence that the reply was cut off in, puts no maxim to the parties.
    if (gives_a_sentence(place, proposal)) {
      lists::add_once(maxims, place.value);
    } else {
      unread = true;
    }
  }
  if (unread || maxims.size() > 1) return {.given = Given::UNREAD};
  if (maxims.empty()) return {};
  return {.given = Given::CODE, .maxim = maxims.front()};
}

}  // namespace orrivane
