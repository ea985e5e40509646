/*
 * Asks the model once how the assessed options differ, from a prompt that gives each option's
 * impacts and uncovered domains. One function returns nothing when the call breaks or comes back
 * blank; the other wraps it and puts a fixed sentence in that place.
 */
#include "engine/decide/narrative.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/decide/prompts.h"
#include "engine/decide/summary.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view FALLBACK =
    "The assessment is complete. Examine the domain impacts and personal ends above to identify where the options "
    "genuinely differ.";
// Both limits keep the prompt short. With five gaps the first three are listed, and nothing in the
// text tells the model that two more exist.
constexpr std::size_t DESCRIPTION_SHOWN = 120;
constexpr std::size_t GAPS_SHOWN = 3;

// A blank name becomes "option", so that the block keeps a heading. The line of gaps is left out
// when there are none.
std::string describe_option(const Json& option) {
  std::string lines = fmt::format("\n  {}:\n", text::or_else(text::strip(json::text(option, "name")), "option"));
  if (const std::string description = json::text(option, "description"); !description.empty())
    lines += fmt::format("    {}\n", text::first(description, DESCRIPTION_SHOWN));
  lines += impact_lines(option);
  if (const auto gaps = lists::first(json::texts(option, "coverage_gaps"), GAPS_SHOWN); !gaps.empty())
    lines += fmt::format("    Unaddressed domains: {}\n", text::join(lists::map(gaps, bough_label), ", "));
  return lines;
}

}  // namespace

std::optional<std::string> decide_narrative_if_written(const Json& options_results, std::string_view situation,
                                                       std::string_view context_block) {
  // A situation of blanks alone counts as none, so no empty heading reaches the model.
  const std::string prompt = prompts::decide_narrative.fill({
      {"options", text::join(lists::map(as_list(options_results), describe_option), "")},
      {"situation", text::is_blank(situation) ? "" : fmt::format("\nSITUATION: {}\n", text::strip(situation))},
      {"context", context_block.empty() ? "" : fmt::format("\n{}\n", context_block)},
  });
  // Set only by a reply that isn't blank, so a call that throws leaves it empty. The test comes
  // before the cleaning: a reply that cleans to nothing is still a reply, and the fixed sentence
  // doesn't replace it.
  std::optional<std::string> narrative;
  guarded("[DECIDE NARRATIVE ERROR]: ", [&] {
    const std::string reply =
        text::strip(call_llm_text(prompt, {.max_tokens = 300, .temperature = 0.3, .thinking = Thinking::NONE}));
    if (!reply.empty()) narrative = strip_llm_artifacts(reply);
  });
  return narrative;
}

std::string generate_decide_narrative(const Json& options_results, std::string_view situation,
                                      std::string_view context_block) {
  return decide_narrative_if_written(options_results, situation, context_block).value_or(std::string(FALLBACK));
}

}  // namespace orrivane
