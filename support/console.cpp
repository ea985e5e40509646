/*
 * Carries prompts to standard output and reads answers line by line through a buffer of its own.
 * Reading polls in short slices so that an interrupt ends the wait. The asking functions build on
 * the shared seam and turn the end of input into EndOfInput.
 */
#include "support/console.h"

#include <array>
#include <cstdio>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "support/interrupt.h"
#include "support/text.h"

namespace orrivane::console {
namespace {

class StandardStreams final : public Console {
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::optional<std::string> read_line() override {
    while (unread_.find('\n') == unread_.npos && read_more()) {
    }
    // Text left without a newline when the input ends is still taken as a line; only an empty
    // buffer means the end.
    if (unread_.empty()) return std::nullopt;
    const std::string line = text::before(unread_, "\n");
    unread_ = text::after(unread_, "\n");
    return text::encode(text::decode(line));  // The graph takes only valid UTF-8.
  }

  bool input_waiting(std::chrono::milliseconds patience) override { return !unread_.empty() || readable(patience); }

  void discard_input() override {
    // tcflush fails when the input is a pipe or a file, and the buffer is then kept, so scripted
    // answers aren't lost.
    if (tcflush(STDIN_FILENO, TCIFLUSH) == 0) unread_.clear();
  }

  static bool readable(std::chrono::milliseconds patience) {
    throw_if_interrupted();
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN};
    return poll(&input, 1, static_cast<int>(patience.count())) > 0;
  }

  /// False at the end of input.
  bool read_more() {
    // Each poll waits 100 ms at most, and each round begins with the interrupt check.
    while (!readable(std::chrono::milliseconds(100))) {
    }
    std::array<char, 4096> buffer{};
    const ssize_t size = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (size > 0) unread_.append(buffer.data(), size);
    return size > 0;
  }

  /// Our own buffer, because lines held in the standard library's would be invisible to `poll`.
  std::string unread_;
};

}  // namespace

std::string ask_line(std::string_view question) {
  const std::optional<std::string> answer = ask(question);
  if (!answer) throw EndOfInput{};
  return text::strip(*answer);
}

std::string ask_choice(std::string_view question, std::span<const std::string_view> choices, std::string_view again) {
  for (;;) {
    // Both sides are lowered, so "Y" matches a listed "y"; the end of input leaves the loop as an
    // exception from ask_line.
    const std::string answer = text::lower(ask_line(question));
    for (const std::string_view choice : choices) {
      if (text::lower(choice) == answer) return std::string(choice);
    }
    line(again);
  }
}

Seam<Console>& seam() {
  static StandardStreams real;
  static Seam<Console> instance(real);
  return instance;
}

}  // namespace orrivane::console
