/*
 * Checks the text helpers together with the numbers, regular expressions and prompt templates that
 * work on the same UTF-8 strings. Most cases mix ASCII, longer characters and bytes that are not
 * UTF-8, since lengths, case and word boundaries must go by characters and a bad byte must not
 * stop the work.
 */
#include "support/text.h"

#include <gmock/gmock.h>

#include "support/number.h"
#include "support/prompt.h"
#include "support/regex.h"

namespace orrivane {
namespace {

using testing::ElementsAre;

TEST(Text, CountsCutsAndPadsByCodePoint) {
  // Three characters and one stray byte, which counts as one: 4, although the string has eight
  // bytes.
  EXPECT_EQ(text::length("né😀\xFF"), 4);
  EXPECT_EQ(text::first("né😀x", 3), "né😀");
  EXPECT_EQ(text::last("né😀x", 2), "😀x");
  EXPECT_EQ(text::last("né", 9), "né");
  EXPECT_EQ(text::shorten("éé", 2), "éé");
  // The limit covers the kept characters only; the three dots come on top, so the result is five
  // long.
  EXPECT_EQ(text::shorten("ééé", 2), "éé...");
  // Text that is already wider than the padding is left whole, not cut.
  EXPECT_EQ(text::pad_right("é", 3) + text::pad_left("long", 2), "é  long");
  EXPECT_EQ(text::encode(text::decode("né😀\xFF")), "né😀\uFFFD");
}

TEST(Text, KnowsUnicodeCaseAndWhiteSpace) {
  EXPECT_EQ(text::strip("\u00A0\t a b \u3000\n"), "a b");
  // The second argument is a set of characters, taken off both ends in whatever order they stand.
  EXPECT_EQ(text::strip("“quoted”.", "“”."), "quoted");
  EXPECT_EQ(text::strip_right("a\u3000 \t\u2003\n "), "a");
  EXPECT_EQ(text::strip_right("é\xFF \n"), "é\xFF");
  // E3 80 is the beginning of the three bytes of U+3000. Cut short, it is no white space, so only
  // the blank after it goes.
  EXPECT_EQ(text::strip_right("x\xE3\x80 "), "x\xE3\x80");
  EXPECT_EQ(text::strip_right("quoted”. ”", "“”. "), "quoted");
  EXPECT_EQ(text::upper("straße"), "STRASSE");
  EXPECT_EQ(text::upper("Hello, [world] {é}"), "HELLO, [WORLD] {É}");
  EXPECT_EQ(text::upper("a ﬁne straße — ǰ, ok"), "A FINE STRASSE — J̌, OK");
  EXPECT_EQ(text::lower("MIXED Case_09 @Z"), "mixed case_09 @z");
  // A capital sigma becomes ς at the end of a word and σ elsewhere, so the letters on both sides
  // have to be looked at.
  EXPECT_EQ(text::lower("AΣ b ΟΔΟΣ"), "aς b οδος");
  for (std::size_t at = 0; at < 18; ++at) {  // A character outside ASCII at every place in a word of eight bytes.
    const std::string plain(at, 'a');
    EXPECT_EQ(text::upper(plain + "é" + plain + "ß"), std::string(at, 'A') + "É" + std::string(at, 'A') + "SS");
    EXPECT_EQ(text::lower(plain + "Σ" + "A"), plain + "σa");
    EXPECT_EQ(text::upper_changes_only_ascii(plain + "—" + plain), true);
    EXPECT_EQ(text::upper_changes_only_ascii(plain + "ı"), false);
  }
  EXPECT_EQ(text::capitalize("ÉTÉ_CHAUD"), "Été_chaud");
  // Each letter that follows something other than a letter starts a word, and the apostrophe
  // counts as such.
  EXPECT_EQ(text::title("ROOT_JUSTICE isn't"), "Root_Justice Isn'T");
  EXPECT_THAT(text::words(" a\u2003b  c "), ElementsAre("a", "b", "c"));
  // "\r\n" is one break, and a break at the end adds no empty line; `split`, below, does keep its
  // empty last part.
  EXPECT_THAT(text::lines("a\r\n\nb\u2028c\n"), ElementsAre("a", "", "b", "c"));
  EXPECT_THAT(text::split("a,,b,", ","), ElementsAre("a", "", "b", ""));
}

TEST(Number, RoundsTheExactValueWithTiesToEven) {
  // 0.125 is held exactly and is a true tie, which goes to the even 0.12. 2.675 is held as
  // slightly less than it reads, so it is no tie and goes down.
  EXPECT_EQ(number::round(0.125, 2), 0.12);
  EXPECT_EQ(number::round(2.675, 2), 2.67);
  EXPECT_EQ(number::round(0.1 + 0.2, 4), 0.3);
  EXPECT_EQ(number::nearest(2.5), 2);
  EXPECT_EQ(number::nearest(1.5), 2);
}

TEST(Number, PrintsShortestAndReadsOnlyWholeFiniteNumbers) {
  for (const char* form : {"1.0", "-0.6", "0.0001", "1e-05", "1e+16", "123456789.0"}) {
    EXPECT_EQ(number::shortest(number::parse(form).value()), form);
  }
  EXPECT_EQ(number::parse(" +.5 "), 0.5);
  for (const char* bad : {"", "1x", "nan", "inf", "1e999", "+-1"}) EXPECT_FALSE(number::parse(bad)) << bad;
  EXPECT_FALSE(number::parse_integer("1.5"));
}

TEST(Regex, MatchesByUnicodeAndReplacesWithGroups) {
  // é is a word character, so there is no word boundary after the "f".
  EXPECT_FALSE(Regex(R"(\bcaf\b)").found_in("café"));
  // The groups begin with the whole match, and a group that took no part is empty. The bad byte
  // ahead does not stop the search.
  EXPECT_EQ(Regex(R"((?i)É(\w+)|(x))").search("\xFF été").value().groups, (std::vector<std::string>{"été", "té", ""}));
  EXPECT_EQ(Regex(R"('(\w+)':)").replace("{'a': 1, 'é': 2}", R"("\1":)"), R"({"a": 1, "é": 2})");
  // An empty match before é, the "x", and an empty match at the end give three dashes.
  EXPECT_EQ(Regex("x*").replace("éx", "-"), "-é--");
  EXPECT_THAT(Regex(R"([.;]\s*)").split("a. b;"), ElementsAre("a", "b", ""));
  EXPECT_TRUE(Regex(Regex::escape("a.b(c) \\")).found_in("a.b(c) \\"));
  EXPECT_THROW(Regex("("), std::invalid_argument);
}

TEST(Regex, SurvivesLongAndHostileSubjects) {
  EXPECT_EQ(Regex("(a|b)*c").search(std::string(200'000, 'a') + 'c').value().end, 200'001);
  // The nested repeats can divide 64 letters in an enormous number of ways, and the answer must
  // still come back as no match.
  EXPECT_FALSE(Regex("^(a+)+$").found_in(std::string(64, 'a') + '!'));
}

TEST(Prompt, FillsInOnePassAndInsistsOnEverySlot) {
  const Prompt prompt("sample", R"({{a}} then {{b}}, as {"x": {"y": 1}})");
  // The value of `a` looks like a slot and a group reference. It is put in as it is and not filled
  // again, because the template is gone through once.
  EXPECT_EQ(prompt.fill({{"a", "{{b}} \\1"}, {"b", "B"}}), R"({{b}} \1 then B, as {"x": {"y": 1}})");
  EXPECT_THROW(prompt.fill({{"a", "A"}}), std::logic_error);
  const Prompt braces("braces", "{{{a}}} {{A}} {{a b}} {{_a}} {{a_9}}{{ {{}} {{a}");
  // A slot's name starts with a small letter and goes on with small letters, digits or
  // underscores. Other braces stay as text, and in "{{{a}}}" the outer pair remains around the
  // value.
  EXPECT_EQ(braces.fill({{"a", "1"}, {"a_9", "2"}}), "{1} {{A}} {{a b}} {{_a}} 2{{ {{}} {{a}");
  EXPECT_EQ(Prompt("plain", "no slots").fill(), "no slots");
}

}  // namespace
}  // namespace orrivane
