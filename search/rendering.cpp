/*
 * Renders a search result as prompt text, as a display block, or as an answer written by a model.
 * synthesize_for_user joins the three: it feeds the prompt text to the model and falls back to the
 * display block when there is nothing to summarise, the call fails or the reply is blank.
 */
#include "search/rendering.h"

#include "search/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Limits both listings, but not the count in the display heading: seven sources give "(7 found)"
// above three entries.
constexpr std::size_t LISTED_ANCHORS = 3;

}  // namespace

std::string format_for_llm(const SearchResult& results) {
  std::vector<std::string> lines;
  // This newline and the one from the join leave a blank line before the sources.
  if (!results.direct_answer.empty()) lines.push_back("Search result: " + results.direct_answer + '\n');
  if (!results.truth_anchors.empty()) lines.emplace_back("Supporting sources:");
  int number = 0;
  for (const TruthAnchor& anchor : lists::first(results.truth_anchors, LISTED_ANCHORS)) {
    lines.push_back(fmt::format("{}. {}\n   {}", ++number, anchor.title, text::first(anchor.fact, 200)));
    if (!anchor.source.empty()) lines.push_back("   Source: " + anchor.source);
  }
  return text::join(lines, "\n");
}

std::string format_verdict_display(const SearchResult& results) {
  const std::string rule(40, '-');
  std::vector<std::string> lines = {"", rule, "[SEARCH RESULT]"};
  if (!results.direct_answer.empty()) lines.push_back("  " + results.direct_answer);
  if (!results.truth_anchors.empty())
    lines.push_back(fmt::format("\n  Sources ({} found):", results.truth_anchors.size()));
  for (const TruthAnchor& anchor : lists::first(results.truth_anchors, LISTED_ANCHORS)) {
    lines.push_back(fmt::format("  - {}\n    {}", anchor.title, anchor.source));
  }
  lines.push_back(rule);
  return text::join(lines, "\n");
}

std::string synthesize_for_user(const SearchResult& results, std::string_view query, std::string_view personal_brief,
                                const AskModel& ask_model) {
  const std::string found = format_for_llm(results);
  std::string answer;
  if (!text::is_blank(found)) {
    const std::string prompt =
        prompts::search_synthesis.fill({{"personal_brief", personal_brief}, {"query", query}, {"results", found}});
    // A failed call leaves the answer empty, and stripping makes a whitespace-only reply empty
    // too, so one test below covers both.
    guarded("[SEARCH SYNTHESIS ERROR]: ", [&] { answer = text::strip(ask_model(prompt)); });
  }
  return answer.empty() ? format_verdict_display(results) : answer;
}

}  // namespace orrivane
