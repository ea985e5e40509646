/*
 * Checks a search for many phrases at once against a plain search for each of them in the
 * upper-cased text. The result is a set of bits, one for each phrase by its place in the list.
 * Random texts made of awkward pieces are put through both, and the two must agree.
 */
#include "support/phrase_search.h"

#include <random>

#include <gmock/gmock.h>

#include "support/text.h"

namespace orrivane {
namespace {

/// Phrases that begin, end and hold one another, and some that only a character outside ASCII spells in upper case.
const std::vector<std::string_view> PHRASES{"HE",   "SHE",     "HIS",     "HERS", "I",
                                            "FINE", "STRASSE", "IS THIS", "- 2:", "SS"};

/// What each phrase's own search of the upper-cased text finds.
PhraseSearch::Found found_one_by_one(std::string_view text) {
  const std::string upper = text::upper(text);
  PhraseSearch::Found found = 0;
  for (std::size_t index = 0; index < PHRASES.size(); ++index) {
    // Bit `index` stands for the phrase at that place, so a text with "his" sets bit 2 for "HIS".
    if (upper.find(PHRASES[index]) != std::string::npos) found |= PhraseSearch::Found{1} << index;
  }
  return found;
}

TEST(PhraseSearch, FindsWhatASearchForEachPhraseInTheUpperCasedTextFinds) {
  const PhraseSearch search(PHRASES);
  const std::vector<std::string> pieces{"he", "She", "hIs",    "rs", "i", "is th", "- 2",  ":",        " ", "x",
                                        "\n", "ﬁne", "straße", "ı",  "é", "Σ",     "\xFF", "\xE2\x80", "—", "sS"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(2027);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int trial = 0; trial < 5000; ++trial) {
    std::string text;
    // Phrases also arise across the joints: "- 2" followed by ":" spells "- 2:". Others need the
    // case mapping, as "straße" does for "STRASSE", and stray bytes fall in between.
    for (int count = length(random); count > 0; --count) text += pieces[piece(random)];
    ASSERT_EQ(search.in_upper_case_of(text), found_one_by_one(text)) << text;
  }
  EXPECT_EQ(search.in_upper_case_of("a ﬁne day"), found_one_by_one("a ﬁne day"));
  // The shift binds tighter than `&`, so this looks at bit 5 alone.
  EXPECT_NE(search.in_upper_case_of("a ﬁne day") & PhraseSearch::Found{1} << 5, 0);  // FINE, spelt by a ligature.
  EXPECT_EQ(search.in_upper_case_of(""), 0);
}

TEST(PhraseSearch, RefusesPhrasesThatItCouldNeverFindOrHoldAtHand) {
  const std::string long_phrase = text::repeat("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 30);
  // Refused are an empty phrase, one with lower-case letters, one outside ASCII, one phrase more
  // than MOST, and one of 36 * 30 = 1080 characters.
  for (const std::vector<std::string_view>& phrases : std::vector<std::vector<std::string_view>>{
           {"A", ""}, {"Maxim"}, {"ÉTÉ"}, std::vector<std::string_view>(PhraseSearch::MOST + 1, "A"), {long_phrase}}) {
    EXPECT_THROW(PhraseSearch{phrases}, std::logic_error);
  }
}

}  // namespace
}  // namespace orrivane
