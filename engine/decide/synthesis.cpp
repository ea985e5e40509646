/*
 * Writes the opening turn in two model calls: the first reads the gap out of the options and the
 * argument as a record, the second puts that record into prose. `SynthesisGap` carries the result
 * from one to the other, and the second call is made only when the first gave an insight. Each
 * call has its own guard, so a failure falls back one step: to the fixed sentence after the first,
 * to the bare insight after the second.
 */
#include "engine/decide/synthesis.h"

#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "engine/decide/prompts.h"
#include "engine/decide/summary.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The first call's reading. Any field but `opening_insight` may be empty without ending the run;
// that one is also the text returned when the second call fails.
struct SynthesisGap {
  std::string primary_gap;
  std::string argument_premise_at_issue;
  std::string graph_weight_observation;
  std::vector<std::string> relevant_personal_ends;
  std::string opening_insight;
};

std::string describe_option(const Json& option) {
  std::string lines = fmt::format("\n  {}:\n", json::text(option, "name", "?"));
  if (const std::string description = json::text(option, "description"); !description.empty())
    lines += fmt::format("    Description: {}\n", description);
  lines += impact_lines(option);
  return lines;
}

std::string describe_argument(const Json& option) {
  std::string lines = fmt::format("\n  {}:\n", json::text(option, "name", "?"));
  for (const auto& [label, key] : {std::pair{"Stated", "stated_premises"}, std::pair{"Implicit", "implicit_premises"},
                                   std::pair{"Flags", "flags"}}) {
    // A kind of premise with nothing in it leaves no line, so an option without any shows its name
    // alone.
    if (const std::string premises = joined(option, key); !premises.empty())
      lines += fmt::format("    {}: {}\n", label, premises);
  }
  return lines;
}

std::string argument_summary(const Json& structure) {
  if (!has_arguments(structure)) return "";
  std::string summary = text::join(lists::map(json::list(structure, "options"), describe_argument), "");
  if (const std::string tensions = joined(structure, "cross_tensions"); !tensions.empty())
    summary += fmt::format("\n  Cross-tension: {}\n", tensions);
  return summary;
}

/// The argument as the person confirmed it; else their reasons as they typed them, which are no confirmed structure.
std::string argument_block(const Json& structure, std::string_view unstructured_reasons) {
  // A confirmed structure wins: when both are given, the typed reasons don't reach the prompt.
  if (has_arguments(structure)) return "CONFIRMED ARGUMENT STRUCTURE:" + argument_summary(structure);
  if (!text::is_blank(unstructured_reasons)) {
    return fmt::format(
        "THE PERSON'S REASONS, IN THEIR OWN WORDS (they could not be structured, so no structure was confirmed):\n"
        "  {}\n",
        text::strip(unstructured_reasons));
  }
  return "ARGUMENT: none was confirmed.";
}

}  // namespace

std::string generate_wisdom_synthesis_opening(const Json& options_cache, const Json& argument_structure,
                                              std::string_view context_block, std::string_view unstructured_reasons) {
  const std::string prompt = prompts::synthesis_gap.fill({
      {"arguments", argument_block(argument_structure, unstructured_reasons)},
      {"options", text::join(lists::map(as_list(options_cache), describe_option), "")},
      {"context", context_block.empty() ? "" : fmt::format("\n{}\n", context_block)},
  });
  // Declared outside the guard, so that its fields are simply empty when the call fails.
  SynthesisGap gap;
  guarded("[SYNTHESIS CALL A ERROR]: ", [&] {
    const Json reply =
        call_llm(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 400, .thinking = Thinking::NONE});
    // Leaves only the lambda; the check for an empty insight below then picks the fallback.
    if (!reply.is_object() || llm_error(reply)) return;
    gap = {.primary_gap = json::text(reply, "primary_gap"),
           .argument_premise_at_issue = json::text(reply, "argument_premise_at_issue"),
           .graph_weight_observation = json::text(reply, "graph_weight_observation"),
           .relevant_personal_ends = json::texts(reply, "relevant_personal_ends"),
           .opening_insight = json::text(reply, "opening_insight")};
  });
  // A reply with other fields but no insight counts as a failed reading, and no second call is
  // spent on it.
  if (gap.opening_insight.empty()) return std::string(SYNTHESIS_FALLBACK);

  // The second prompt gets the reading alone, without the options or the context, so whatever the
  // prose should mention must already be in `gap`.
  const std::string voice = prompts::synthesis_voice.fill({
      {"register", CCL_REGISTER},
      {"gap", gap.primary_gap},
      {"premise", gap.argument_premise_at_issue},
      {"observation", gap.graph_weight_observation},
      {"ends", text::or_else(text::join(gap.relevant_personal_ends, ", "), "your declared commitments")},
      {"insight", gap.opening_insight},
  });
  std::string opening;
  guarded("[SYNTHESIS CALL B ERROR]: ",
          [&] { opening = text::strip(call_llm_text(voice, {.max_tokens = 350, .thinking = Thinking::NONE})); });
  // A blank reply was stripped to empty text, so it falls back like a failed call. The insight is
  // known to be non-empty here, which keeps the result non-empty.
  return text::or_else(opening, gap.opening_insight);
}

}  // namespace orrivane
