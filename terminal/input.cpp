#include "terminal/input.h"

#include <unistd.h>

#include "engine/socratic/yes_or_no.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"
#include "support/wrap.h"

namespace orrivane {
namespace {

using namespace std::chrono_literals;

/// A terminal in line mode keeps no more of one line than this, and drops the rest. A longer line came from a pipe,
/// whole.
constexpr std::size_t TERMINAL_LINE_LIMIT = 4095;

constexpr std::array EXEMPT{"exit", "quit",  "q",    "help", "y",       "n",          "yes",
                            "no",   "ready", "done", "skip", "approve", "approve all"};

/// A line as the terminal kept it, before anything is stripped from it: its length tells whether it was cut.
struct TypedLine {
  std::string text;
  bool cut = false;
};

bool was_cut(std::string_view line) { return line.size() == TERMINAL_LINE_LIMIT; }

TypedLine first_line() {
  static const Regex KEY_NOISE(R"(\x1b\[[0-9;]*[A-Za-z]|[\x00-\x1f\x7f])");
  TypedLine line;
  while (line.text.empty()) {
    const std::optional<std::string> typed = console::ask("\nPerson > ");
    if (!typed) throw EndOfInput{};
    line = {text::strip(KEY_NOISE.replace(*typed, "")), was_cut(*typed)};
  }
  return line;
}

/// Lines that are already waiting when one has been entered were pasted with it. `cut` tells whether the terminal
/// dropped the end of one of them.
Message _drain_paste_buffer(TypedLine first, bool& cut) {
  cut = first.cut;
  Message message{std::move(first.text)};
  for (auto patience = 150ms; console::seam()->input_waiting(patience); patience = 50ms) {
    const std::optional<std::string> line = console::seam()->read_line();
    if (!line) break;
    cut = cut || was_cut(*line);
    if (!text::is_blank(*line)) message = {message.text + ' ' + text::strip(*line), true};
  }
  return message;
}

std::string with_continuation(std::string line);

/// What the terminal dropped of a long line can't be had back: the person writes it again, on lines short enough to
/// keep, and nothing is read of the line until they have.
std::string continued_after_cut(const std::string& kept) {
  console::line(
      "\n  [INPUT]: The terminal keeps only the first {} characters of a line, so the end of a long one was lost. "
      "Type the rest below, ending each line but the last with \\; an empty line sends it all.",
      TERMINAL_LINE_LIMIT);
  return with_continuation(kept + '\\');
}

std::string with_continuation(std::string line) {
  std::vector<std::string> parts;
  for (; line.ends_with('\\'); line = ask_line("         ")) {
    line.pop_back();
    parts.push_back(text::strip_right(line));
  }
  parts.push_back(line);
  std::erase(parts, "");
  return text::join(parts, " ");
}

bool confirm_paste(std::string_view message) {
  console::line("\n  [Paste detected] Ready to send:\n");
  for (const std::string& line : text::wrap(message, 72)) console::line("    {}", line);
  console::line();
  console::seam()->discard_input();
  if (ask_yes("  Send? (y/n): ")) return true;
  console::line("  [Cancelled]");
  return false;
}

bool may_be_a_slip(std::string_view message) {
  const std::string lowered = text::lower(message);
  return !text::is_one_of(lowered, EXEMPT) && !text::starts_with_any(lowered, {"/", "search:"}) &&
         text::words(message).size() < 5 && !text::contains_any(message, {".", "!", "?"});
}

}  // namespace

bool ask_yes(std::string_view question) { return ask_yes_or_no(question); }

std::string ask_whole_line(std::string_view question) {
  const std::optional<std::string> typed = console::ask(question);
  if (!typed) throw EndOfInput{};
  return was_cut(*typed) ? continued_after_cut(text::strip(*typed)) : text::strip(*typed);
}

void set_aside_typed_ahead() {
  std::vector<std::string> typed;
  // Only a terminal holds what was typed ahead; lines that wait in a pipe were sent on purpose, and are read in turn.
  while (isatty(STDIN_FILENO) == 1 && console::seam()->input_waiting(0ms)) {
    const std::optional<std::string> line = console::seam()->read_line();
    if (!line) break;
    if (!text::is_blank(*line)) typed.push_back(text::strip(*line));
  }
  console::seam()->discard_input();
  if (!typed.empty()) console::line("\n[*] Set aside, typed while I was answering: {}", text::join(typed, " / "));
}

Message collect_user_input() {
  set_aside_typed_ahead();
  bool cut = false;
  Message message = _drain_paste_buffer(first_line(), cut);
  if (cut) return {continued_after_cut(message.text)};
  if (message.text.ends_with('\\')) return {with_continuation(message.text)};
  return message;
}

bool confirm_sending(const Message& message, std::optional<Awaiting> waiting) {
  if (message.text.empty() || (message.pasted && !confirm_paste(message.text))) return false;
  if (!may_be_a_slip(message.text)) return true;
  // An answer or a whole request of the gate that waits is no slip: "ok ok", "yes but no", "Hang on.".
  if (waiting &&
      (read_answer(message.text, *waiting) != Answer::NOT_AN_ANSWER || is_a_line_of_answers(message.text, *waiting)))
    return true;
  // A no lets the line go, and says so; any other line is named and let go in words, and the question asked again,
  // for it would let the line go unseen.
  for (;;) {
    const std::string answer =
        text::strip(console::ask_line(fmt::format("  [Input check] Send '{}'? (y/n): ", message.text)));
    switch (hear(answer, AnswerGate::SEND).is) {
      case Said::CONSENT:
        return true;
      case Said::REFUSAL:
      case Said::CANCEL:
        console::line("  [Input check] Not sent: '{}'.", message.text);
        return false;
      default:
        if (answer.empty()) {
          console::line("  [Input check] Say y to send '{}', or n to let it go.", message.text);
        } else {
          console::line("  [Input check] “{}” was not sent: say y to send '{}', n to let it go, or type it again.",
                        answer, message.text);
        }
    }
  }
}

}  // namespace orrivane
