#pragma once

#include <initializer_list>
#include <string_view>

#include "support/regex.h"

namespace orrivane {

/// Phrases to listen for in what a person says. They match in any letter case and only as whole words, with no letter
/// or digit directly before or after: "fair" is not in "unfair". Immutable and safe from many threads; build it once,
/// as a constant.
class PhraseList {
 public:
  PhraseList(std::initializer_list<std::string_view> phrases);

  bool found_in(std::string_view utterance) const { return phrases_.found_in(utterance); }

  /// Found, and not denied: a phrase doesn't count after "not", "cannot", "never" or a word ending in "n't" in its own
  /// clause. So "that's not right" doesn't affirm "right", while "Yes, one ought not lie" affirms "yes".
  bool affirmed_in(std::string_view utterance) const;

 private:
  Regex phrases_;
};

}  // namespace orrivane
