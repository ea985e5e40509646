#include "engine/socratic/yes_or_no.h"

#include "support/console.h"

namespace orrivane {

bool ask_yes_or_no(std::string_view question, Awaiting awaiting, std::string_view again) {
  for (;;) {
    switch (read_answer(console::ask_line(question), awaiting)) {
      case Answer::CONSENT:
        return true;
      case Answer::REFUSAL:
      case Answer::CANCEL:
        return false;
      case Answer::NOT_AN_ANSWER:
        console::line("{}", again.empty() ? "  Say y for yes or n for no." : again);
    }
  }
}

}  // namespace orrivane
