#include "engine/socratic/phrases.h"

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view CLAUSE_ENDS = ".,;:!?\n\r";

Regex whole_words(std::string_view alternatives) {
  return Regex(fmt::format(R"((?i)(?<![\p{{L}}\p{{N}}])(?:{})(?![\p{{L}}\p{{N}}]))", alternatives));
}

}  // namespace

PhraseList::PhraseList(std::initializer_list<std::string_view> phrases)
    : phrases_(whole_words(text::join(lists::map(phrases, Regex::escape), "|"))) {}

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

}  // namespace orrivane
