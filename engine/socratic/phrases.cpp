#include "engine/socratic/phrases.h"

#include <algorithm>
#include <set>

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view CLAUSE_ENDS = ".,;:!?\n\r";

using WordSet = std::set<std::string_view, std::less<>>;

const WordSet QUESTION_WORDS{"what", "why",   "how",    "when",  "where", "who",  "which", "whose",
                             "is",   "are",   "was",    "can",   "could", "does", "do",    "did",
                             "will", "would", "should", "shall", "may",   "might"};

/// Words that may come before what a clause says: "OK so what do you mean".
const WordSet LEAD_INS{"yes", "yeah", "ok", "okay", "right", "so",      "and",
                       "but", "well", "no", "sure", "then",  "alright", "hmm"};

/// Words that ask wherever they open a clause.
const WordSet ASKING_WORDS{"what", "why", "how", "when", "where", "who", "which", "whose"};

/// What follows a word like "is" or "should" when it opens a question: "Should I…", "Is it…", not "Do nothing".
const WordSet ASKED_ABOUT{"i",     "you",   "we",    "they", "he",     "she",      "it",      "that", "this",
                          "there", "these", "those", "my",   "your",   "our",      "their",   "his",  "her",
                          "the",   "a",     "an",    "any",  "anyone", "anything", "someone", "not"};

/// Neither a letter nor a digit beside it, nor an apostrophe after it: "that" is not in "that's".
Regex whole_words(std::string_view alternatives) {
  return Regex(fmt::format(R"((?i)(?<![\p{{L}}\p{{N}}])(?:{})(?![\p{{L}}\p{{N}}'’]))", alternatives));
}

/// A phrase as a pattern, in which either apostrophe stands for the other: "that's" is also typed "that’s".
std::string phrase_pattern(std::string_view phrase) {
  return text::join(lists::map(text::split(text::replace(phrase, "’", "'"), "'"), Regex::escape), "['’]");
}

}  // namespace

PhraseList::PhraseList(std::initializer_list<std::string_view> phrases)
    : phrases_(whole_words(text::join(lists::map(phrases, phrase_pattern), "|"))) {}

PhraseList::PhraseList(const std::vector<std::string_view>& phrases)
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

std::optional<std::vector<std::string>> PhraseList::words_beside(std::string_view utterance) const {
  const std::vector<Match> found = phrases_.find_all(utterance);
  if (found.empty()) return std::nullopt;
  std::string rest;
  std::size_t from = 0;
  for (const Match& match : found) {
    rest.append(" ").append(utterance.substr(from, match.begin - from));
    from = match.end;
  }
  rest.append(" ").append(utterance.substr(from));
  return plain_words_of(rest);
}

bool PhraseList::opens(std::string_view utterance) const {
  const std::optional<Match> first = phrases_.search(utterance);
  return first && plain_words_of(utterance.substr(0, first->begin)).empty();
}

bool is_question(std::string_view utterance) {
  if (text::contains(utterance, "?")) return true;
  static const Regex CLAUSE(R"([^.,;:!—–\n]+)");
  for (const Match& clause : CLAUSE.find_all(utterance)) {
    std::vector<std::string> words = plain_words_of(clause[0]);
    const auto opening =
        std::ranges::find_if_not(words, [](const std::string& word) { return LEAD_INS.contains(word); });
    if (opening == words.end()) continue;
    if (ASKING_WORDS.contains(*opening)) return true;
    if (QUESTION_WORDS.contains(*opening) && opening + 1 != words.end() && ASKED_ABOUT.contains(*(opening + 1)))
      return true;
  }
  return false;
}

bool opens_with_question_word(std::string_view utterance) {
  const std::vector<std::string> words = plain_words_of(utterance);
  return !words.empty() && QUESTION_WORDS.contains(words.front());
}

std::vector<std::string> plain_words_of(std::string_view utterance) {
  static const Regex WORD(R"([\p{L}\p{N}']+)");
  return lists::map(WORD.find_all(text::lower(text::replace(utterance, "’", "'"))),
                    [](const Match& match) { return match[0]; });
}

}  // namespace orrivane
