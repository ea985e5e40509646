#include "engine/socratic/phrases.h"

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
  return text::strip(utterance).ends_with('?') || opens_with_question_word(utterance);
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
