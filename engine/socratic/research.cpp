/*
 * Tells from a line's wording whether it asks for a lookup, and separately runs one: search
 * results fill a prompt, and the model's reply is cleaned and capped. Neither entry point calls
 * the other, so running a search does not check the wording first.
 */
#include "engine/socratic/research.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/socratic/prompts.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

const Regex RESEARCH_MARKERS(R"(\blook\s+up\b|\brecent\s+work\s+on\b|\bwhat(?:\s+is|'?s)\s+the\s+latest\b)");
// Counts only in a line of five words or more: "find papers on lying" falls short, "find recent
// papers on lying" passes.
const Regex BARE_FIND(R"(\bfind\b)");
constexpr std::array RESEARCH_EXCLUSIONS{"should", "ought",   "permissible", "wrong",    "right",
                                         "moral",  "ethical", "i may",       "one ought"};

constexpr std::size_t MAX_ANSWER_WORDS = 400;

/// A longer answer is cut back to the last whole sentence that fits.
std::string capped(const std::string& answer) {
  const std::vector<std::string> words = text::words(answer);
  if (words.size() <= MAX_ANSWER_WORDS) return answer;
  const std::string kept = text::join(lists::first(words, MAX_ANSWER_WORDS), " ");
  const std::size_t last_stop = kept.find_last_of(".!?");
  // Without a stop to cut back to, the text ends at the word limit, even mid-sentence.
  return last_stop == kept.npos || last_stop == 0 ? kept : kept.substr(0, last_stop + 1);
}

}  // namespace

bool has_research_intent(std::string_view user_input) {
  const std::string said = text::lower(user_input);
  // Tested before the markers, so an exclusion wins: "look up why lying is wrong" gives false.
  if (text::contains_any(said, RESEARCH_EXCLUSIONS)) return false;
  return RESEARCH_MARKERS.found_in(said) || (BARE_FIND.found_in(said) && text::words(said).size() >= 5);
}

std::optional<std::string> run_research_synthesis(std::string_view user_input) {
  std::string answer;
  guarded("[RESEARCH SYNTHESIS ERROR]: ", [&] {
    const OrrivaneSearchClient* client = get_search_client();
    // Returning here leaves only the lambda; `answer` is still empty, which becomes nullopt below.
    if (!client || !client->is_available()) return;
    const SearchResult found = client->search(user_input, {.max_results = 5});
    if (found.error) return;
    // With nothing found there is nothing to condense, and claims the model wrote would be drawn from no source.
    const std::string results = format_for_llm(found);
    if (text::is_blank(results)) return;

    const std::string prompt = prompts::research_synthesis.fill({{"query", user_input}, {"results", results}});
    answer = capped(strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 450, .temperature = 0.3})));
  });
  if (text::is_blank(answer)) return std::nullopt;
  return answer;
}

}  // namespace orrivane
