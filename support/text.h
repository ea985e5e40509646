#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

/// UTF-8 text. Lengths, cuts and padding count code points; case and white space are Unicode's. A byte that is not
/// valid UTF-8 counts as one character. Every function is pure and returns a string of its own.
namespace orrivane::text {

std::size_t length(std::string_view text);
/// The first `count` characters, or all when there are fewer.
std::string first(std::string_view text, std::size_t count);
/// The last `count` characters, or all when there are fewer.
std::string last(std::string_view text, std::size_t count);
/// The text without its first `count` characters.
std::string skip(std::string_view text, std::size_t count);
/// The first `count` characters, followed by `mark` only when something was cut off.
std::string shorten(std::string_view text, std::size_t count, std::string_view mark = "...");

/// Padding never cuts.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);
std::string repeat(std::string_view text, std::size_t times);

std::string strip(std::string_view text);
std::string strip_left(std::string_view text);
std::string strip_right(std::string_view text);
/// These strip any of `characters` in place of white space.
std::string strip(std::string_view text, std::string_view characters);
std::string strip_left(std::string_view text, std::string_view characters);
std::string strip_right(std::string_view text, std::string_view characters);
bool is_blank(std::string_view text);

std::string lower(std::string_view text);
std::string upper(std::string_view text);
/// Whether `upper` would change nothing in `text` but its ASCII letters, so that a search of the upper-cased text for
/// ASCII may read `text` itself, its letters in either case.
bool upper_changes_only_ascii(std::string_view text);
/// "ROOT_JUSTICE" becomes "Root_justice".
std::string capitalize(std::string_view text);
/// Capitalises every run of letters: "ROOT_JUSTICE" becomes "Root_Justice".
std::string title(std::string_view text);

/// The runs between white space; none is empty.
std::vector<std::string> words(std::string_view text);
/// The lines without their ends, at any Unicode line boundary. A final line end starts no further line.
std::vector<std::string> lines(std::string_view text);
/// The pieces between the separators, empty ones included: always at least one.
std::vector<std::string> split(std::string_view text, std::string_view separator);
/// What precedes the first `separator`; the whole text when there is none.
std::string before(std::string_view text, std::string_view separator);
/// What follows the first `separator`; empty when there is none.
std::string after(std::string_view text, std::string_view separator);
/// Replaces every occurrence, left to right.
std::string replace(std::string_view text, std::string_view from, std::string_view to);

template <class Range = std::initializer_list<std::string_view>>
std::string join(const Range& pieces, std::string_view separator) {
  return fmt::to_string(fmt::join(pieces, separator));
}

inline bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != text.npos; }

template <class Range = std::initializer_list<std::string_view>>
bool contains_any(std::string_view text, const Range& pieces) {
  return std::ranges::any_of(pieces, [&](std::string_view piece) { return contains(text, piece); });
}

template <class Range = std::initializer_list<std::string_view>>
bool starts_with_any(std::string_view text, const Range& prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return text.starts_with(prefix); });
}

template <class Range = std::initializer_list<std::string_view>>
bool is_one_of(std::string_view text, const Range& choices) {
  return std::ranges::any_of(choices, [&](std::string_view choice) { return text == choice; });
}

/// The text, or `fallback` when it is empty.
inline std::string or_else(std::string_view text, std::string_view fallback) {
  return std::string(text.empty() ? fallback : text);
}

/// As a literal for a message, with control characters escaped: in single quotes, unless that takes escapes and double
/// ones don't.
std::string quoted(std::string_view text);

bool is_valid_utf8(std::string_view text);
/// A letter (Lu, Ll, Lt, Lm, Lo) or any kind of number (a digit, a numeral, a fraction) in Unicode's sense.
bool is_letter_or_number(char32_t character);
/// A blank of any script, as `strip` takes them: a space, a tab, a no-break space, an ideographic space, a line end.
bool is_blank_character(char32_t character);
/// A mark (Mn, Mc, Me), such as a vowel sign or an accent that no letter holds composed.
bool is_mark(char32_t character);
/// The text in Unicode's compatibility composition (NFKC): a name typed composed or decomposed, or in fullwidth
/// letters, is one text.
std::string compatible(std::string_view text);
/// The text in Unicode's canonical decomposition (NFD), as a keyboard that types accents apart writes it.
std::string decomposed(std::string_view text);
/// As `compatible`, with the case folded as well (NFKC_Casefold): "ＡＮＮ", "Ann" and "ann" are one text.
std::string folded(std::string_view text);
/// Invalid bytes come out as U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view characters);

}  // namespace orrivane::text
