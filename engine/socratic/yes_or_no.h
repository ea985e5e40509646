#pragma once

#include <string_view>

#include "engine/socratic/answer.h"

namespace orrivane {

/// Asks `question` until the answer, heard at the row of `gate`, is consent, which gives true, or a refusal or a
/// cancel, which give false: ask only what a no declines. A cancel says that what was asked was not done. Any other
/// answer
/// ("maybe", "yes but only the first", a question) changes nothing: `again`, or else that a y or an n is heard, is
/// said, and the question is asked again. Throws EndOfInput.
bool ask_yes_or_no(std::string_view question, AnswerGate gate = AnswerGate::YES_OR_NO, std::string_view again = "");

}  // namespace orrivane
