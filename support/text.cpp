/*
 * Walks UTF-8 text a code point at a time and builds cutting, stripping, splitting and padding on
 * that walk. `front` decodes one character and `find_if` repeats it until a test holds; counting,
 * offsets and trimming differ in the test they pass. Positions are byte offsets, while the counts
 * that callers give are in characters. Changing case takes ASCII by a faster route and leaves to
 * ICU what needs its mappings, and normalising goes through ICU's UTF-16 strings. The helpers pass
 * views into the caller's text, which the public functions copy into their results.
 */
#include "support/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orrivane::text {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Character {
  char32_t value;
  std::size_t size;  ///< In bytes.
  bool valid;
};

/// The character that a non-empty text begins with.
Character front(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // One character needs four bytes at most, and taking the minimum first keeps the cast in range
  // for a text of any size.
  const auto available = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
  std::int32_t size = 0;
  UChar32 value = 0;
  U8_NEXT(bytes, size, available, value);
  // Only one byte is passed however many the decoder read, so the cut-off sequence "\xE2\x82"
  // counts as two characters and a valid character behind a bad byte is still found.
  if (value < 0) return {REPLACEMENT_CHARACTER, 1, false};
  return {static_cast<char32_t>(value), static_cast<std::size_t>(size), true};
}

/// The byte offset of the first character for which `stop` holds, or the text's size.
std::size_t find_if(std::string_view text, auto stop) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Character character = front(text.substr(offset));
    if (stop(character)) break;
    offset += character.size;
  }
  return offset;
}

void for_each(std::string_view text, auto visit) {
  // The test never holds, so the walk reaches the end of the text.
  find_if(text, [&](Character character) {
    visit(character);
    return false;
  });
}

std::size_t offset_of(std::string_view text, std::size_t index) {
  // Counts down to the character wanted: for index 2 in "aéb" it passes one byte and then two, and
  // stops at offset 3. An index past the end gives the text's size, so callers can cut there
  // without a check.
  return find_if(text, [&](Character) { return index-- == 0; });
}

bool is_space(Character character) {
  // The control characters U+001C to U+001F lack Unicode's white space property and are added by
  // hand, so stripping and `words` treat them as blanks.
  return u_isUWhiteSpace(static_cast<UChar32>(character.value)) || (character.value >= 0x1C && character.value <= 0x1F);
}

bool is_line_end(Character character) {
  // U+001F is a blank but no line end. A stray byte 0x85 is not valid UTF-8 and arrives here as
  // U+FFFD, so it ends no line; U+0085 properly encoded does.
  return std::u32string_view(U"\n\r\v\f\x1C\x1D\x1E\x85\u2028\u2029").find(character.value) != std::u32string::npos;
}

bool is_cased(Character character) {
  return u_hasBinaryProperty(static_cast<UChar32>(character.value), UCHAR_CASED) != 0;
}

auto one_of(std::string_view characters) {
  // The set is decoded once and owned by the test, which may thus outlive `characters`. Since
  // invalid bytes decode to U+FFFD, one such byte in the set matches any other in the text.
  return [set = decode(characters)](Character character) { return set.find(character.value) != set.npos; };
}

std::string_view without_leading(std::string_view text, auto unwanted) {
  return text.substr(find_if(text, [&](Character character) { return !unwanted(character); }));
}

std::string_view without_trailing(std::string_view text, auto unwanted) {
  // An ASCII byte is always a character of its own, so the text's ASCII end is read backwards, and a long text that
  // ends in one is never walked from its start.
  std::size_t ascii_end = text.size();
  for (; ascii_end > 0 && static_cast<unsigned char>(text[ascii_end - 1]) < 0x80; --ascii_end) {
    if (!unwanted(Character{static_cast<char32_t>(text[ascii_end - 1]), 1, true})) {
      return text.substr(0, ascii_end);
    }
  }
  text = text.substr(0, ascii_end);
  std::size_t offset = 0;
  std::size_t end = 0;
  // The rest ends outside ASCII or is empty, and is walked forwards. `end` stays behind the last
  // character to keep: "x", a no-break space and a space first lose the ASCII space above, then
  // `end` stops at 1. If nothing is to be kept it stays 0.
  for_each(text, [&](Character character) {
    offset += character.size;
    if (!unwanted(character)) end = offset;
  });
  return text.substr(0, end);
}

enum class Case { LOWER, UPPER };

bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

/// Writes ASCII `text` in the case wanted to `into`, a loop that the compiler vectorises.
template <Case wanted>
void ascii_in_case(std::string_view text, char* into) {
  constexpr char FROM = wanted == Case::LOWER ? 'A' : 'a';
  constexpr char TO = wanted == Case::LOWER ? 'a' : 'A';
  std::ranges::transform(text, into, [](char byte) {
    return byte >= FROM && byte <= FROM + 25 ? static_cast<char>(byte - FROM + TO) : byte;
  });
}

/// Appends `text` in the case wanted, by the root locale's full mappings.
void append_in_case(std::string& result, std::string_view text, Case wanted) {
  icu::StringByteSink<std::string> sink(&result);
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (wanted == Case::LOWER) {
    icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
  }
}

/// The length of the run of ASCII that `text` begins with, read eight bytes at a time: a long prompt is nearly all
/// ASCII, and a byte outside it is the only one with its high bit set.
std::size_t ascii_run(std::string_view text) {
  constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;
  std::size_t offset = 0;
  for (; offset + sizeof(std::uint64_t) <= text.size(); offset += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // Copied, as the text need not be aligned for a 64-bit read.
    std::memcpy(&word, text.data() + offset, sizeof word);
    if (const std::uint64_t high = word & HIGH_BITS; high != 0) {
      // The first byte in memory is the lowest on a little-endian machine and the highest on a
      // big-endian one, hence the two counts. If the fourth byte is the first outside ASCII, its
      // high bit is bit 31 on a little-endian machine, and 31 / 8 gives 3.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
      return offset + static_cast<std::size_t>(bit) / 8;
    }
  }
  while (offset < text.size() && is_ascii(text[offset])) ++offset;
  return offset;
}

/// The length of the run outside ASCII that `text` begins with.
std::size_t non_ascii_run(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::find_if(text, is_ascii) - text.begin());
}

/// Whether any character of `text` outside ASCII is written otherwise in the case wanted; a byte that is not UTF-8 is
/// left to the library.
bool changes_in_case(std::string_view text, Case wanted) {
  const UProperty changes = wanted == Case::LOWER ? UCHAR_CHANGES_WHEN_LOWERCASED : UCHAR_CHANGES_WHEN_UPPERCASED;
  // Jumps from one character outside ASCII to the next, so that ASCII letters, which do change,
  // have no say in the answer.
  for (text.remove_prefix(ascii_run(text)); !text.empty(); text.remove_prefix(ascii_run(text))) {
    const Character character = front(text);
    if (!character.valid || u_hasBinaryProperty(static_cast<UChar32>(character.value), changes)) return true;
    text.remove_prefix(character.size);
  }
  return false;
}

std::string in_case(std::string_view text, Case wanted) {
  std::string result;
  result.reserve(text.size());
  // ASCII letters have no special casing and are mapped byte by byte, and most characters outside ASCII, such as the
  // dashes of a long prompt, have no case at all. Upper-casing maps each character by itself, so only a run outside
  // ASCII that changes goes to the library; a final sigma is lower-cased by what stands around it, so a text with any
  // such run is lower-cased whole.
  if (wanted == Case::LOWER && changes_in_case(text, wanted)) {
    append_in_case(result, text, wanted);
    return result;
  }
  // Each round takes a run of ASCII and then a run outside it. Either may be empty, but not both
  // while text is left, so the loop ends.
  while (!text.empty()) {
    const std::size_t ascii = ascii_run(text);
    const std::size_t at = result.size();
    // Makes room first, because the ASCII loop writes straight into the string.
    result.resize(at + ascii);
    if (wanted == Case::LOWER) {
      ascii_in_case<Case::LOWER>(text.substr(0, ascii), result.data() + at);
    } else {
      ascii_in_case<Case::UPPER>(text.substr(0, ascii), result.data() + at);
    }
    text.remove_prefix(ascii);
    const std::size_t run = non_ascii_run(text);
    // Judged for the run as a whole: in upper-casing "a–é" the "a" is mapped above and "–é" goes
    // to the library together. In lower-casing the check at the top has ruled out any change, so
    // the run is copied.
    if (changes_in_case(text.substr(0, run), wanted)) {
      append_in_case(result, text.substr(0, run), wanted);
    } else {
      result.append(text.substr(0, run));
    }
    text.remove_prefix(run);
  }
  return result;
}

std::string padding(std::string_view text, std::size_t width) {
  // The minimum keeps the unsigned subtraction from wrapping: "né" has length 2, so width 5 gives
  // three spaces and width 1 gives none.
  return repeat(" ", width - std::min(width, length(text)));
}

}  // namespace

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for_each(text, [&](Character) { ++count; });
  return count;
}

std::string first(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, offset_of(text, count)));
}

std::string last(std::string_view text, std::size_t count) {
  const std::size_t total = length(text);
  // For "héllo" and 2 this skips 5 - 2 = 3 characters and leaves "lo"; for 9 it skips none.
  return skip(text, total - std::min(total, count));
}

std::string skip(std::string_view text, std::size_t count) { return std::string(text.substr(offset_of(text, count))); }

std::string shorten(std::string_view text, std::size_t count, std::string_view mark) {
  std::string kept = first(text, count);
  // Comparing bytes is enough, as `kept` is a prefix of the text. The mark comes on top of
  // `count`, so the result may be longer than `count` characters.
  if (kept.size() < text.size()) kept += mark;
  return kept;
}

std::string pad_right(std::string_view text, std::size_t width) { return std::string(text) + padding(text, width); }

std::string pad_left(std::string_view text, std::size_t width) { return padding(text, width) + std::string(text); }

std::string repeat(std::string_view text, std::size_t times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

std::string strip(std::string_view text) { return strip_right(without_leading(text, is_space)); }

std::string strip_left(std::string_view text) { return std::string(without_leading(text, is_space)); }

std::string strip_right(std::string_view text) { return std::string(without_trailing(text, is_space)); }

std::string strip(std::string_view text, std::string_view characters) {
  // The inner call returns a view into the caller's text, so only the final result is copied.
  return strip_right(without_leading(text, one_of(characters)), characters);
}

std::string strip_left(std::string_view text, std::string_view characters) {
  return std::string(without_leading(text, one_of(characters)));
}

std::string strip_right(std::string_view text, std::string_view characters) {
  return std::string(without_trailing(text, one_of(characters)));
}

bool is_blank(std::string_view text) { return without_leading(text, is_space).empty(); }

std::string lower(std::string_view text) { return in_case(text, Case::LOWER); }

std::string upper(std::string_view text) { return in_case(text, Case::UPPER); }

bool upper_changes_only_ascii(std::string_view text) { return !changes_in_case(text, Case::UPPER); }

// The first character takes its full upper-case mapping, which may be longer: "ßa" becomes "SSa".
std::string capitalize(std::string_view text) { return upper(first(text, 1)) + lower(skip(text, 1)); }

std::string title(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const bool letters = is_cased(front(text));
    // The run holds at least the first character, so the loop moves on. Whatever has no case
    // splits words, the apostrophe too: "don't" becomes "Don'T".
    const std::size_t end = find_if(text, [&](Character character) { return is_cased(character) != letters; });
    result += capitalize(text.substr(0, end));
    text.remove_prefix(end);
  }
  return result;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  // Leading blanks go before the test for emptiness, so trailing ones yield no word and `end` is
  // above 0 in the body.
  while (!(text = without_leading(text, is_space)).empty()) {
    const std::size_t end = find_if(text, is_space);
    result.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return result;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  while (!text.empty()) {
    const std::size_t end = find_if(text, is_line_end);
    result.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
    // Removes exactly one line end, with "\r\n" as a single one: "a\r\nb\n" gives "a" and "b",
    // while "\n\n" gives two empty lines.
    if (!text.empty()) text.remove_prefix(text.starts_with("\r\n") ? 2 : front(text).size);
  }
  return result;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  // An empty separator would be found at 0 for ever, so it is ruled out and the text comes back as
  // one piece.
  for (std::size_t end = 0; !separator.empty() && (end = text.find(separator)) != text.npos;) {
    pieces.emplace_back(text.substr(0, end));
    text.remove_prefix(end + separator.size());
  }
  pieces.emplace_back(text);
  return pieces;
}

std::string before(std::string_view text, std::string_view separator) {
  // With no separator, `find` gives npos, and `substr` then takes the whole text. An empty
  // separator is found at 0 and gives an empty result.
  return std::string(text.substr(0, text.find(separator)));
}

std::string after(std::string_view text, std::string_view separator) {
  const std::size_t start = text.find(separator);
  return start == text.npos ? "" : std::string(text.substr(start + separator.size()));
}

std::string replace(std::string_view text, std::string_view from, std::string_view to) {
  // Takes occurrences that don't overlap and does not search `to` again: "aaa" with "aa" replaced
  // by "b" splits into "" and "a" and becomes "ba". An empty `from` changes nothing.
  return join(split(text, from), to);
}

std::string quoted(std::string_view text) {
  // Double quotes serve only where the text has a single quote and no double one. With both
  // present, single quotes are used and those inside are escaped.
  const char quote = contains(text, "'") && !contains(text, "\"") ? '"' : '\'';
  std::string body;
  for (const char byte : text) {
    if (const std::size_t place = std::string_view("\n\r\t").find(byte); place != text.npos) {
      // The letters stand in the same order as the characters searched for above; a change to one
      // string needs the same change to the other.
      body += {'\\', "nrt"[place]};
    } else if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) {
      // The escape character 0x1B becomes \x1b. Bytes from 0x80 up take the other branch, so UTF-8
      // passes through unescaped, valid or not.
      body += fmt::format("\\x{:02x}", static_cast<int>(byte));
    } else {
      if (byte == quote || byte == '\\') body += '\\';
      body += byte;
    }
  }
  return quote + body + quote;
}

bool is_valid_utf8(std::string_view text) {
  // Goes by the flag and not the value, as a text may properly hold U+FFFD itself.
  return find_if(text, [](Character character) { return !character.valid; }) == text.size();
}

bool is_letter_or_number(char32_t character) {
  const auto point = static_cast<UChar32>(character);
  constexpr std::uint32_t LETTERS = U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK | U_GC_LO_MASK;
  // Numbers are told by numeric type and not by general category, so "½" counts as well as "5".
  return (U_GET_GC_MASK(point) & LETTERS) != 0 || u_getIntPropertyValue(point, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_blank_character(char32_t character) {
  // `is_space` looks at the value alone; size and validity only fill the structure.
  return is_space(Character{.value = character, .size = 1, .valid = true});
}

bool is_mark(char32_t character) { return (U_GET_GC_MASK(static_cast<UChar32>(character)) & U_GC_M_MASK) != 0; }

namespace {

/// The text normalised by `form`; invalid bytes come out as U+FFFD.
std::string normalised(std::string_view text, const icu::Normalizer2* (*form)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* normalizer = form(status);
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // If the normaliser can't be had or fails, the text comes back not normalised, and no error is
  // raised.
  const icu::UnicodeString result = U_SUCCESS(status) ? normalizer->normalize(source, status) : source;
  std::string bytes;
  (U_SUCCESS(status) ? result : source).toUTF8String(bytes);
  return bytes;
}

}  // namespace

std::string compatible(std::string_view text) { return normalised(text, &icu::Normalizer2::getNFKCInstance); }

std::string decomposed(std::string_view text) { return normalised(text, &icu::Normalizer2::getNFDInstance); }

std::string folded(std::string_view text) { return normalised(text, &icu::Normalizer2::getNFKCCasefoldInstance); }

std::u32string decode(std::string_view text) {
  std::u32string characters;
  // Gives as many elements as `length` counts. Encoding them again does not restore invalid bytes,
  // since each has become U+FFFD.
  for_each(text, [&](Character character) { characters += character.value; });
  return characters;
}

std::string encode(std::u32string_view characters) {
  std::string result;
  for (const char32_t character : characters) {
    std::array<char, U8_MAX_LENGTH> bytes{};
    std::size_t size = 0;
    // This macro checks neither room nor value: the array holds the longest sequence, and the
    // caller must pass code points no higher than U+10FFFF. It advances `size`, to 2 for "é".
    U8_APPEND_UNSAFE(bytes, size, character);
    result.append(bytes.data(), size);
  }
  return result;
}

}  // namespace orrivane::text
