#include "engine/socratic/phrases.h"

#include <set>

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view CLAUSE_ENDS = ".,;:!?\n\r";

using WordSet = std::set<std::string_view, std::less<>>;

/// Words that point at what is on the table, or say how it stands, and add nothing to it.
const WordSet POINTING_WORDS{
    "it",     "it's",      "that",   "that's", "thats", "this",       "these",   "those",      "them",     "the",
    "same",   "rule",      "maxim",  "one",    "ones",  "options",    "choices", "once",       "on",       "ahead",
    "do",     "as",        "is",     "are",    "am",    "stands",     "with",    "a",          "bit",      "looks",
    "sounds", "to",        "for",    "me",     "all",   "of",         "i",       "i'm",        "im",       "we",
    "we're",  "think",     "really", "quite",  "very",  "absolutely", "indeed",  "completely", "entirely", "totally",
    "fully",  "perfectly", "pretty", "much",   "enough"};
const WordSet COURTESIES{"please", "thanks", "thank", "you", "kindly", "now",
                         "just",   "then",   "and",   "so",  "let's",  "lets"};
const WordSet QUESTION_WORDS{"what", "why",   "how",    "when",  "where", "who",  "which", "whose",
                             "is",   "are",   "was",    "can",   "could", "does", "do",    "did",
                             "will", "would", "should", "shall", "may",   "might"};

Regex whole_words(std::string_view alternatives) {
  return Regex(fmt::format(R"((?i)(?<![\p{{L}}\p{{N}}])(?:{})(?![\p{{L}}\p{{N}}]))", alternatives));
}

/// A phrase as a pattern, in which either apostrophe stands for the other: "that's" is also typed "that’s".
std::string phrase_pattern(std::string_view phrase) {
  return text::join(lists::map(text::split(text::replace(phrase, "’", "'"), "'"), Regex::escape), "['’]");
}

bool adds_nothing(std::string_view word) { return POINTING_WORDS.contains(word) || COURTESIES.contains(word); }

}  // namespace

PhraseList::PhraseList(std::initializer_list<std::string_view> phrases)
    : phrases_(whole_words(text::join(lists::map(phrases, phrase_pattern), "|"))) {}

bool PhraseList::affirmed_in(std::string_view utterance) const {
  static const Regex NEGATION = whole_words(R"(not|cannot|never|\p{L}*n['’]t)");
  std::size_t from = 0;
  while (const auto match = phrases_.search(utterance, from)) {
    const std::string_view before = utterance.substr(0, match->begin);
    const std::size_t last_end = before.find_last_of(CLAUSE_ENDS);
    if (!NEGATION.found_in(last_end == before.npos ? before : before.substr(last_end + 1))) return true;

    // The negation covers the rest of its clause.
    from = utterance.find_first_of(CLAUSE_ENDS, match->begin + 1);
    if (from == utterance.npos) break;
  }
  return false;
}

bool PhraseList::wholly_in(std::string_view utterance) const {
  const std::optional<Match> first = phrases_.search(utterance);
  if (!first || text::strip(utterance).ends_with('?')) return false;
  // "Is that right", with no question mark, still asks.
  const std::vector<std::string> lead = plain_words_of(utterance.substr(0, first->begin));
  if (!lead.empty() && QUESTION_WORDS.contains(lead.front())) return false;

  std::string rest(utterance.substr(0, first->begin));
  std::size_t from = first->end;
  while (from < utterance.size()) {
    const std::optional<Match> match = phrases_.search(utterance, from);
    if (!match) break;
    rest.append(" ").append(utterance.substr(from, match->begin - from));
    from = std::max(match->end, match->begin + 1);
  }
  if (from < utterance.size()) rest.append(" ").append(utterance.substr(from));
  return std::ranges::all_of(plain_words_of(rest), adds_nothing);
}

bool is_question(std::string_view utterance) {
  const std::vector<std::string> words = plain_words_of(utterance);
  return text::strip(utterance).ends_with('?') || (!words.empty() && QUESTION_WORDS.contains(words.front()));
}

std::vector<std::string> plain_words_of(std::string_view utterance) {
  static const Regex WORD(R"([\p{L}\p{N}']+)");
  return lists::map(WORD.find_all(text::lower(text::replace(utterance, "’", "'"))),
                    [](const Match& match) { return match[0]; });
}

}  // namespace orrivane
