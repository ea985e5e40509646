/*
 * Cuts the text into runs of spaces and unbreakable pieces of words, then packs them greedily into
 * lines, measured in decoded characters rather than bytes.
 */
#include "support/wrap.h"

#include "support/regex.h"
#include "support/text.h"

namespace orrivane::text {

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  static const Regex WHITE_SPACE(R"(\s)");
  static const Regex PIECE(R"( +|[^ ]+?(?:(?<=\w-)(?=\w)|(?= )|$))");
  std::vector<std::string> wrapped;
  std::u32string line;
  const auto end_line = [&] {
    if (std::string kept = strip_right(encode(line)); !kept.empty()) wrapped.push_back(std::move(kept));
    line.clear();
  };
  for (const Match& match : PIECE.find_all(WHITE_SPACE.replace(text, " "))) {
    const std::u32string piece = decode(match[0]);
    const bool is_gap = piece.front() == U' ';
    // A word longer than `width` does not start a new line: it fills what is left of this one, and
    // the loop below cuts it.
    if (line.size() + piece.size() > width && (is_gap || piece.size() <= width)) {
      end_line();
      if (is_gap) continue;
    }
    for (const char32_t character : piece) {
      if (line.size() == width) end_line();
      line += character;
    }
  }
  end_line();
  return wrapped;
}

}  // namespace orrivane::text
