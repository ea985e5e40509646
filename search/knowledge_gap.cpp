/*
 * Matches an utterance, in lower case, against three lists of patterns in a fixed order; the first
 * hit settles both the answer and the reason. Time words count only in a question about the world,
 * while the other two lists apply to any sentence.
 */
#include "search/knowledge_gap.h"

#include <vector>

#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Patterns are written in lower case because they are searched in lowered text.
const std::vector<Regex> TEMPORAL_MARKERS = {
    Regex(R"(\b(?:today|tonight|yesterday|this\s+(?:morning|afternoon|evening|week|month|year))\b)"),
    Regex(R"(\bright\s+now\b)"),
    Regex(R"(\bwhat.*recent(?:ly)?\b)"),
    Regex(R"(\brecent(?:ly)?\s+(?:news|development|announcement|event)\b)"),
    Regex(R"(\bjust\s+(?:happened|announced|released|came out)\b)"),
    Regex(R"(\b(?:newest|newly)\b)"),
};

// The bounded gaps keep the words of a phrase close together: "how is the new bridge doing" fits,
// with 14 characters between "is" and "doing".
const std::vector<Regex> CURRENT_INFO_PATTERNS = {
    Regex(R"(\bwhat(?:'s|\s+is)\s+(?:the\s+)?(?:current|latest|live|today'?s?)\b)"),
    Regex(R"(\bwho\s+(?:is|are)\s+(?:currently|now)\b)"),
    Regex(R"(\bwhat\s+(?:is|are)\s+(?:the\s+)?(?:.{0,30}\s+)?currently\b)"),
    Regex(R"(\bcurrently\s+(?:available|open|closed|happening|in\s+effect|active|live|trending)\b)"),
    Regex(R"(\bwhat(?:'s|\s+is)\s+the\s+latest\b)"),
    Regex(R"(\bshow\s+me\s+the\s+latest\b)"),
    Regex(R"(\bget\s+the\s+latest\b)"),
    Regex(R"(\bwhat\s+(?:happened|is\s+happening)\b)"),
    Regex(R"(\bhow\s+(?:is|are)\s+.{1,30}\s+(?:doing|performing|going)\b)"),
    Regex(R"(\b(?:score|result|outcome)\s+of\b)"),
    Regex(R"(\bweather\s+(?:in|for|at)\b)"),
    Regex(R"(\bwho\s+won\b)"),
};

// These also apply to first-person questions: "how much does my car cost" is a hit.
const std::vector<Regex> LIVE_DATA_SIGNALS = {
    Regex(R"(\bprice\s+of\b)"),
    Regex(R"(\bhow\s+much\s+(?:is|does|costs?)\b)"),
    Regex(R"(\bis\s+.{1,20}\s+(?:open|closed|available|still)\b)"),
};

/// A line about the person's own life ("I lied to my sister today") tells of it, whatever time it names: only a
/// question about the world, with no "I", "my" or "we" in it, asks for what a search could find.
const Regex ABOUT_ONESELF(
    R"((?<![\p{L}\p{N}])(?:i|i'm|i’m|i've|i’ve|me|my|mine|myself|we|we're|we’re|us|our|ours)(?![\p{L}\p{N}]))");
// A question mark anywhere, or a question word at the start. The lookahead demands a whole word,
// so "island" doesn't pass as "is".
const Regex ASKS(
    R"(\?|^\s*(?:what|who|where|when|which|how|is|are|was|were|did|does|do|will|has|have)(?![\p{L}\p{N}]))");

bool asks_about_the_world(std::string_view lowered) {
  // "any news today?" passes; "did we win today?" asks too, but "we" rules it out.
  return ASKS.found_in(lowered) && !ABOUT_ONESELF.found_in(lowered);
}

}  // namespace

KnowledgeGap classify_knowledge_gap(std::string_view user_input) {
  const std::string lowered = text::lower(user_input);
  for (const auto& [kind, patterns] :
       {std::pair("Temporal marker", &TEMPORAL_MARKERS), std::pair("Current info request", &CURRENT_INFO_PATTERNS),
        std::pair("Live data request", &LIVE_DATA_SIGNALS)}) {
    // Comparing addresses singles out the first list.
    if (patterns == &TEMPORAL_MARKERS && !asks_about_the_world(lowered)) continue;
    for (const Regex& pattern : *patterns) {
      // "who won today?" gives "Temporal marker: 'today'", since the later list with "who won" is
      // never reached.
      if (const auto match = pattern.search(lowered)) return {true, fmt::format("{}: '{}'", kind, (*match)[0])};
    }
  }
  return {};
}

}  // namespace orrivane
