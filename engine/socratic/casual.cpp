#include "engine/socratic/casual.h"

#include "engine/core/gateway.h"
#include "engine/socratic/phrases.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"
#include "support/clock.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

const PhraseList TIME_WORDS{"time", "day", "date", "today", "what time"};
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
  if (TIME_WORDS.found_in(user_input)) {
    return fmt::format("It is currently {} on {}. The substrate is synchronized. Do you wish to continue the inquiry?",
                       clock::format_local("%H:%M", now), date);
  }

  const std::string prompt = prompts::casual.fill(
      {{"date", date}, {"brief", prompt_parts::block(prompts::casual_brief, personal_brief)}, {"input", user_input}});
  LlmOptions call{.max_tokens = 800, .temperature = 0.6};
  if (!personal_brief.empty()) call.call_type_override = CallType::COUNSEL;

  const TextReply reply = call_llm_text_or_refusal(prompt, call);
  if (reply.refusal) return reply.refusal;
  std::string shown = presentable(reply.text);
  if (shown.empty()) return std::nullopt;
  return shown;
}

std::string generate_casual_response(std::string_view user_input, std::string_view personal_brief) {
  std::string response = "I'm here to help. Could you rephrase what you're trying to accomplish?";
  guarded("[CASUAL RESPONSE ERROR]: ",
          [&] { response = casual_reply(user_input, personal_brief).value_or("Could you tell me more about that?"); });
  return response;
}

}  // namespace orrivane
