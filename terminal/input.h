#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/socratic/answer.h"
#include "support/console.h"

namespace orrivane {

/// The answer, stripped. Throws EndOfInput.
using console::ask_line;
/// True on consent, false on a refusal; any other answer asks the question again. Throws EndOfInput.
bool ask_yes(std::string_view question);

/// The answer, stripped, to a question that may take content: a line that the terminal cut at its limit is told as
/// cut, as at the prompt, and read only once the person has typed the rest. Throws EndOfInput.
std::string ask_whole_line(std::string_view question);

struct Message {
  std::string text;  ///< On one line. Empty only when it was a lone backslash.
  bool pasted = false;
};

/// Drops the lines typed while the program was busy, so that none is taken as the answer to what it asks next, and
/// shows them, for the person to send again.
void set_aside_typed_ahead();

/// Prompts for one message, which may be typed, continued with backslashes, or pasted. What was typed ahead is set
/// aside. Throws EndOfInput.
Message collect_user_input();

/// Shows a paste, and asks about a few words that may be a slip, unless they answer what waits for an answer
/// (`waiting`): "again", "yep". False when the person doesn't want it sent.
bool confirm_sending(const Message& message, std::optional<Awaiting> waiting = std::nullopt);

}  // namespace orrivane
