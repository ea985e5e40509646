/*
 * Wraps text in terminal styles and takes such sequences out again.
 */
#include "support/ansi.h"

#include <fmt/format.h>

#include "support/regex.h"

namespace orrivane::ansi {

std::string styled(std::string_view style, std::string_view text) { return fmt::format("{}{}{}", style, text, RESET); }

std::string strip(std::string_view text) {
  // Matches only sequences that end in "m": "\033[91m" goes, "\033[2K" stays.
  static const Regex SEQUENCE(R"(\e\[[0-9;]*m)");
  return SEQUENCE.replace(text, "");
}

}  // namespace orrivane::ansi
