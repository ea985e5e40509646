#include "engine/socratic/yes_or_no.h"

#include "support/console.h"
#include "support/text.h"

namespace orrivane {

bool ask_yes_or_no(std::string_view question, Awaiting awaiting, std::string_view again) {
  for (;;) {
    switch (read_answer(console::ask_line(question), awaiting)) {
      case Answer::CONSENT:
        return true;
      case Answer::REFUSAL:
        return false;
      case Answer::CANCEL:
        console::line("  [CANCELLED]: Not done: “{}”", text::strip(text::replace(question, "(y/n):", "")));
        return false;
      case Answer::NOT_AN_ANSWER:
        console::line("{}", again.empty() ? "  Say y for yes or n for no." : again);
    }
  }
}

}  // namespace orrivane
