/*
 * Puts a question on the console and loops until the reply, stripped and then classified by hear,
 * settles it as true or false.
 */
#include "engine/socratic/yes_or_no.h"

#include "support/console.h"
#include "support/text.h"

namespace orrivane {

bool ask_yes_or_no(std::string_view question, AnswerGate gate, std::string_view again) {
  for (;;) {
    const std::string answer = text::strip(console::ask_line(question));
    switch (hear(answer, gate).is) {
      case Said::CONSENT:
        return true;
      case Said::REFUSAL:
        return false;
      case Said::CANCEL:
        // The prompt's ending is cut off, so "Delete it? (y/n):" is named as “Delete it?”.
        console::line("  [CANCELLED]: Not done: “{}”", text::strip(text::replace(question, "(y/n):", "")));
        return false;
      case Said::OWN_WORD:
      case Said::MODELS_TURN:
      case Said::SHOWN_BACK:
      case Said::CONTENT:
      case Said::ASKED_AGAIN:
        // A line that is no answer is named, so that nothing typed goes unseen.
        if (!answer.empty()) console::line("  “{}” was not taken as an answer, and nothing was done with it.", answer);
        // An empty line gets only this hint; control then leaves the switch and the loop asks
        // again.
        console::line("{}", again.empty() ? "  Say y for yes or n for no." : again);
    }
  }
}

}  // namespace orrivane
