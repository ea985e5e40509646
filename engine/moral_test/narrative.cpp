/*
 * Asks the model to tell in prose what a maxim would do to the ends it affects. The impacts are
 * first grouped by severity into short headed lines, which go into the prompt beside the maxim.
 * The caller gets text even when the model answers with nothing.
 */
#include "engine/moral_test/narrative.h"

#include "engine/core/gateway.h"
#include "engine/counsel/wording.h"
#include "engine/moral_test/prompts.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

struct FindingGroup {
  Severity severity;
  std::string_view heading;
};

// The order here is the order of the lines in the prompt. A severity without an entry, such as
// NEUTRAL, is left out of the findings.
constexpr std::array FINDING_GROUPS{
    FindingGroup{Severity::DESTROY, "TERMINAL COLLAPSE: "},
    FindingGroup{Severity::DEGRADE, "SIGNIFICANT DEGRADATION: "},
    FindingGroup{Severity::STRAIN, "STRUCTURAL STRAIN: "},
    FindingGroup{Severity::STRENGTHEN, "STRUCTURAL GAIN: "},
};

constexpr LlmOptions NARRATIVE_CALL{
    .call_type_override = CallType::COUNSEL, .max_tokens = 2000, .temperature = 0.2, .thinking = Thinking::LOW};

std::string findings_text(const ImpactList& impact_list) {
  std::vector<std::string> lines;
  // Ends a and b at DESTROY and c at STRAIN give "TERMINAL COLLAPSE: a, b" and, on the next line,
  // "STRUCTURAL STRAIN: c". Groups without an end add no line.
  for (const FindingGroup& group : FINDING_GROUPS) {
    const auto items =
        lists::filter(impact_list, [&](const ImpactItem& item) { return item.severity == group.severity; });
    if (!items.empty())
      lines.push_back(std::string(group.heading) + text::join(lists::map(items, &ImpactItem::id), ", "));
  }
  return lines.empty() ? "No structural damage detected." : text::join(lines, "\n");
}

}  // namespace

std::string generate_consequence_narrative(std::string_view maxim, const ImpactList& impact_list) {
  const std::string prompt = prompts::consequence_narrative.fill({
      {"principle", curl_apostrophes(text::first(maxim, 500))},
      {"findings", findings_text(impact_list)},
  });
  const std::string narrative = call_llm_text(prompt, NARRATIVE_CALL);
  return narrative.empty() ? "Structural analysis complete. See manifold findings." : text::strip(narrative);
}

}  // namespace orrivane
