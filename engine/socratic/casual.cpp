#include "engine/socratic/casual.h"

#include "engine/core/gateway.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/regex.h"

namespace orrivane {
namespace {

/// A line that asks for the time or the date, and nothing else: "What time is it?", "What's today's date?". A line that
/// only holds such a word ("I had a hard day") asks for neither.
const Regex ASKS_THE_TIME(
    R"((?i)^\s*(?:(?:hi|hey|so|ok|okay|please|sorry|excuse me)[,\s]+)?(?:what(?:'s|’s|\s+is)\s+the\s+(?:time|date)|what\s+time\s+is\s+it|what\s+(?:day|date)\s+is\s+it|what(?:'s|’s|\s+is)\s+today(?:'s|’s)?\s+date|what(?:'s|’s|\s+is)\s+the\s+day\s+today|(?:do\s+you\s+know|can\s+you\s+tell\s+me|could\s+you\s+tell\s+me|tell\s+me)\s+(?:what\s+time\s+it\s+is|the\s+(?:time|date)|what\s+day\s+it\s+is|today(?:'s|’s)\s+date)|(?:the\s+)?(?:time|date))(?:\s+(?:now|today|right\s+now|please))?\s*[?.!]*\s*$)");
constexpr std::array REFUSALS{"i don't know", "i do not know", "i have no idea", "i'm not sure",
                              "i don't have information"};

/// The reply without any transcript that the model went on to write, and never a bare refusal. Empty when nothing
/// else was said.
std::string presentable(std::string_view reply) {
  const std::string clean = text::strip(text::before(text::before(reply, "User:"), "System:"));
  if (text::length(clean) < 30 && text::contains_any(text::lower(clean), REFUSALS)) {
    return "I'd like to help, but I need more context. Could you tell me more about what you're trying to accomplish?";
  }
  return clean;
}

}  // namespace

std::optional<std::string> casual_reply(std::string_view user_input, std::string_view personal_brief) {
  const clock::Time now = clock::now();
  const std::string date = clock::format_local("%A, %B %d, %Y", now);
  if (ASKS_THE_TIME.found_in(user_input)) {
    return fmt::format("It is currently {} on {}. The substrate is synchronized. Do you wish to continue the inquiry?",
                       clock::format_local("%H:%M", now), date);
  }

  const std::string prompt = prompts::casual.fill(
      {{"date", date}, {"brief", prompt_parts::block(prompts::casual_brief, personal_brief)}, {"input", user_input}});
  LlmOptions call{.max_tokens = 800, .temperature = 0.6};
  if (!personal_brief.empty()) call.call_type_override = CallType::COUNSEL;

  std::string shown = presentable(call_llm_text(prompt, call));
  if (shown.empty()) return std::nullopt;
  return shown;
}

std::string generate_casual_response(std::string_view user_input, std::string_view personal_brief) {
  std::string response =
      said_in_place({"reply", "I'm here to help. Could you rephrase what you're trying to accomplish?"});
  guarded("[CASUAL RESPONSE ERROR]: ", [&] {
    response = casual_reply(user_input, personal_brief)
                   .value_or(said_in_place({"reply", "Could you tell me more about that?"}));
  });
  return response;
}

}  // namespace orrivane
