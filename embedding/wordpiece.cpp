/*
 * Turns text into vocabulary ids in two stages. The text is first decomposed, stripped of accents,
 * lowercased and cut into words, with punctuation and ideographs as words of their own. Each word
 * is then matched greedily against the vocabulary, and the ids are framed by the start and end
 * marks within the caller's limit. The lookup tables are filled in the constructor and only read
 * afterwards.
 */
#include "embedding/wordpiece.h"

#include <array>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "embedding/embedding.h"
#include "support/text.h"

namespace orrivane {
namespace {

// In code points, after accents are dropped. It bounds the matching in pieces_of(): a word of 100
// that yields one character at a time takes 100 + 99 + ... + 1 = 5,050 lookups.
constexpr std::size_t LONGEST_WORD = 100;

constexpr std::array<std::pair<char32_t, char32_t>, 7> IDEOGRAPHS{{
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xF900, 0xFAFF},
    {0x20000, 0x2A6DF},
    {0x2A700, 0x2B81F},
    {0x2B820, 0x2CEAF},
    {0x2F800, 0x2FA1F},
}};

bool is_in(char32_t character, std::uint32_t categories) {
  return (U_GET_GC_MASK(static_cast<UChar32>(character)) & categories) != 0;
}

bool is_space(char32_t character) {
  return character == U'\t' || character == U'\n' || character == U'\r' || is_in(character, U_GC_Z_MASK);
}

/// Accents, control characters and the trace of an invalid byte.
bool is_dropped(char32_t character) { return character == U'\uFFFD' || is_in(character, U_GC_MN_MASK | U_GC_C_MASK); }

/// Punctuation, with every ASCII symbol, and the ideographs, which are written without spaces.
bool stands_alone(char32_t character) {
  // Unicode files "$" and "+" under symbols, not punctuation, so ASCII needs both masks. A symbol
  // beyond ASCII, such as "€", stays part of its word.
  return is_in(character, character < 0x80 ? U_GC_P_MASK | U_GC_S_MASK : U_GC_P_MASK) ||
         std::ranges::any_of(IDEOGRAPHS,
                             [&](auto range) { return range.first <= character && character <= range.second; });
}

/// With each accent apart from its letter.
std::u32string decomposed(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this instance, so it must not be deleted.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::string result;
  if (nfd) nfd->normalize(icu::UnicodeString::fromUTF8(source), status).toUTF8String(result);
  if (U_FAILURE(status)) throw EmbeddingError(fmt::format("could not normalise a text: {}", u_errorName(status)));
  return text::decode(result);
}

// "Café-au" gives "cafe", "-" and "au". Spaces are tested first because tabs and line ends are
// control characters too, and would otherwise be dropped without ending the word. A dropped
// character leaves within_word as it is, so the letters around it stay together.
std::vector<std::u32string> words_of(std::string_view source) {
  std::vector<std::u32string> words;
  bool within_word = false;
  for (const char32_t character : decomposed(source)) {
    if (is_space(character)) {
      within_word = false;
    } else if (!is_dropped(character)) {
      const bool alone = stands_alone(character);
      if (alone || !within_word) words.emplace_back();
      words.back() += static_cast<char32_t>(u_tolower(static_cast<UChar32>(character)));
      within_word = !alone;
    }
  }
  return words;
}

}  // namespace

WordPiece::WordPiece(std::string_view vocabulary) {
  // Not text::lines: a piece may be one of Unicode's other line ends.
  for (const std::string& line : text::split(text::strip_right(vocabulary, "\n"), "\n")) {
    // The id is the line's position. A repeated piece takes the later id, yet size_ still counts
    // both lines and so stays above every id.
    tokens_[text::decode(line)] = static_cast<Token>(size_++);
  }
  const auto special = [&](std::string_view name) {
    const auto found = tokens_.find(text::decode(name));
    if (found == tokens_.end()) throw EmbeddingError(fmt::format("the vocabulary has no {}", name));
    return found->second;
  };
  start_ = special("[CLS]");
  end_ = special("[SEP]");
  unknown_ = special("[UNK]");
}

std::vector<Token> WordPiece::tokenize(std::string_view text, std::size_t max_tokens) const {
  std::vector<Token> tokens{start_};
  for (const std::u32string& word : words_of(text)) {
    if (tokens.size() >= max_tokens) break;
    std::ranges::copy(pieces_of(word), std::back_inserter(tokens));
  }
  // Leaves one place for the end mark. With a limit of 5 and two words of two pieces each, the
  // list grows 1, 3, 5, is cut to 4 and ends at 5, so a word can lose its last pieces. The limit
  // must be at least 2 to hold both marks.
  if (tokens.size() >= max_tokens) tokens.resize(max_tokens - 1);
  tokens.push_back(end_);
  return tokens;
}

std::vector<Token> WordPiece::pieces_of(std::u32string_view word) const {
  if (word.size() > LONGEST_WORD) return {unknown_};
  std::vector<Token> pieces;
  for (std::u32string_view mark; !word.empty(); mark = U"##") {
    // Starts with all that is left of the word and shortens it from the end until the vocabulary
    // has it. Given "un", "##aff" and "##able", "unaffable" becomes those three. Once only the
    // mark is left nothing matched, and the pieces found so far are discarded for the unknown
    // token.
    std::u32string piece = std::u32string(mark).append(word);
    while (piece.size() > mark.size() && !tokens_.contains(piece)) piece.pop_back();
    if (piece.size() == mark.size()) return {unknown_};
    pieces.push_back(tokens_.at(piece));
    word.remove_prefix(piece.size() - mark.size());
  }
  return pieces;
}

}  // namespace orrivane
