#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/regex.h"

namespace orrivane {

/// Phrases to listen for in what a person says. They match in any letter case and only as whole words, with no letter
/// or digit directly before or after: "fair" is not in "unfair". Immutable and safe from many threads; build it once,
/// as a constant.
class PhraseList {
 public:
  PhraseList(std::initializer_list<std::string_view> phrases);
  explicit PhraseList(const std::vector<std::string_view>& phrases);

  bool found_in(std::string_view utterance) const { return phrases_.found_in(utterance); }

  /// Found, and not denied: a phrase doesn't count after "not", "cannot", "never" or a word ending in "n't" in its own
  /// clause. So "that's not right" doesn't affirm "right", while "Yes, one ought not lie" affirms "yes".
  bool affirmed_in(std::string_view utterance) const;

  /// The plain words of the line beside the phrases it holds, as `plain_words_of` gives them; nothing when it holds
  /// none. With "yes" and "right" in the list, "Yes please, that is right." gives "please", "that", "is".
  std::optional<std::vector<std::string>> words_beside(std::string_view utterance) const;

  /// The line begins with one of these, with nothing before it but blanks and punctuation.
  bool opens(std::string_view utterance) const;

 private:
  Regex phrases_;
};

/// The line plainly asks something: it holds a question mark, or a clause of it opens, after a word like "so" or "yes",
/// with a word that asks ("why", "what"…) or with one that opens a question before what it asks about ("Is it…",
/// "Should I…"). "Do nothing." and "Tell me why it was proposed." ask nothing.
bool is_question(std::string_view utterance);

/// The first word of the line is one that opens a question, as "is" in "Is that right".
bool opens_with_question_word(std::string_view utterance);

/// The words of a line in lower case, with a typographic apostrophe read as a plain one: "It’s OK?" gives "it's", "ok".
std::vector<std::string> plain_words_of(std::string_view utterance);

}  // namespace orrivane
