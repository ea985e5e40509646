#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrivane {

/// The answer to casual talk: the local clock when it mentions the time, day or date, else the model's, which uses the
/// brief without mentioning it. Never empty: a failed call gives a fixed question, said as one.
std::string generate_casual_response(std::string_view user_input, std::string_view personal_brief = "");

/// The same answer, or nothing when the model gave none: for a caller that must not take a fixed question for the
/// model's. A call that was not allowed is no answer: it throws, as the call throws.
std::optional<std::string> casual_reply(std::string_view user_input, std::string_view personal_brief = "");

}  // namespace orrivane
