/*
 * Builds one prompt from the options, up to three optional sections and the person's tension, and
 * hands back the model's text unchanged. There is one call, with no retry and no fallback
 * sentence, so the caller has to deal with an empty reply.
 */
#include "engine/decide/tension.h"

#include "engine/core/gateway.h"
#include "engine/decide/prompts.h"
#include "engine/decide/summary.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string describe_option(const Json& option) {
  std::string lines = fmt::format("\n  Option: {}\n", json::text(option, "name", "?"));
  if (const std::string description = json::text(option, "description"); !description.empty())
    lines += fmt::format("    Description: {}\n", description);
  lines += impact_lines(option);
  // Shows the bare domain in place of the id: "BOUGH_X" becomes "X".
  const auto domain = [](const std::string& id) { return text::replace(id, "BOUGH_", ""); };
  // Independent of the rating: an option that `impact_lines` reports as not rated still lists its
  // gaps.
  if (const auto gaps = json::texts(option, "coverage_gaps"); !gaps.empty())
    lines += fmt::format("    Domains with no personal commitments on record: {}\n",
                         text::join(lists::map(gaps, domain), ", "));
  return lines;
}

// Drops the heading together with empty content, so that the prompt holds no heading with nothing
// under it. The test is for emptiness, not blankness, which is why the situation is stripped
// before it is passed in.
std::string section(std::string_view heading, std::string_view content) {
  return content.empty() ? "" : fmt::format("\n{}\n{}\n", heading, content);
}

}  // namespace

std::string run_tension_analysis(const Json& options_cache, std::string_view tension_statement,
                                 std::string_view context_block, std::string_view search_context,
                                 std::string_view situation) {
  const std::string prompt = prompts::tension_analysis.fill({
      {"options", text::join(lists::map(as_list(options_cache), describe_option), "")},
      {"sections", section("SITUATION (as described by the person):", text::strip(situation)) +
                       section("PERSONAL CONTEXT (from the person’s graph):", context_block) +
                       section("SEARCH RESULTS (external context loaded by the person):", search_context)},
      {"tension", tension_statement},
  });
  return call_llm_text(prompt,
                       {.call_type_override = CallType::SOCRATIC, .max_tokens = 900, .thinking = Thinking::NONE});
}

}  // namespace orrivane
