#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/seam.h"

namespace orrivane {

/// Standard input has ended, which is taken as leaving. Like Interrupted, it is no std::exception and so passes through
/// every step that swallows its own failures; a command that asks questions of its own takes it as its failure.
struct EndOfInput {
  static constexpr const char* what() noexcept { return "the input was closed"; }
};

}  // namespace orrivane

/// Standard output and input. Each write is whole and flushed, so lines of different threads never mix.
namespace orrivane::console {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  /// The next line without its end; nothing at the end of input.
  virtual std::optional<std::string> read_line() = 0;
  /// Whether input is there, or comes within `patience`: the sign of a paste.
  virtual bool input_waiting([[maybe_unused]] std::chrono::milliseconds patience) { return false; }
  /// Drops what was typed ahead.
  virtual void discard_input() {}
};

Seam<Console>& seam();

inline void write(std::string_view text) { seam()->write(text); }

/// Prints the text as it is, braces included, and ends the line.
inline void line(std::string_view text = "") { write(std::string(text) + '\n'); }

template <class First, class... Rest>
void line(fmt::format_string<First, Rest...> pattern, First&& first, Rest&&... rest) {
  line(fmt::format(pattern, std::forward<First>(first), std::forward<Rest>(rest)...));
}

/// Shows the question and reads the answer; nothing at the end of input. May throw Interrupted.
inline std::optional<std::string> ask(std::string_view question) {
  write(question);
  return seam()->read_line();
}

/// Shows the question and returns the answer, stripped. Throws EndOfInput; may throw Interrupted.
std::string ask_line(std::string_view question);

/// Asks until the answer, stripped, is one of `choices` in any case, and returns that choice as it is listed; an empty
/// line answers only where "" is listed. After any other answer it prints `again` and asks once more, so that no line
/// that the question doesn't list is taken for one that it does. Throws EndOfInput; may throw Interrupted.
std::string ask_choice(std::string_view question, std::span<const std::string_view> choices, std::string_view again);
inline std::string ask_choice(std::string_view question, std::initializer_list<std::string_view> choices,
                              std::string_view again) {
  return ask_choice(question, std::span(choices.begin(), choices.size()), again);
}

}  // namespace orrivane::console
