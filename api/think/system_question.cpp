/*
 * Recognises a question about the application within a Think conversation and answers it from the
 * guide on disk. Detection is a small classifier call whose failures count as no, so the turn goes
 * on to the philosopher. Answering is a second, longer call; when it yields nothing, the caller
 * shows HELP_FALLBACK and keeps neither message.
 */
#include "api/think/system_question.h"

#include "api/think/prompts.h"
#include "api/think/routing.h"
#include "engine/core/gateway.h"
#include "support/console.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The lazy match stops at the first closing brace: from "Sure: {...} {...}" it takes only the
// first flat object.
const Regex FIRST_OBJECT("(?s)\\{.*?\\}");

/// The classifier's yes, under the one key that it was asked for.
bool says_yes(const Json& record) { return json::says_yes(record, "is_system_question"); }

}  // namespace

std::string guide_text() try {
  const std::optional<std::string> guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md");
  if (!guide || !text::is_valid_utf8(*guide)) return "(System guide unavailable.)";
  // CRLF goes first; otherwise its CR would become a second newline.
  return text::replace(text::replace(*guide, "\r\n", "\n"), "\r", "\n");
} catch (const std::system_error&) {
  return "(System guide unavailable.)";
}

bool _detect_system_question(std::string_view user_input, const Transcript& prior_history) try {
  const std::string prompt =
      prompts::system_question_check.fill({{"excerpt", think_excerpt(prior_history, 4)}, {"input", user_input}});
  const Json reply = call_llm(
      prompt,
      {.call_type_override = CallType::LIGHT, .max_tokens = 40, .temperature = 0.1, .thinking = Thinking::NONE});
  if (reply.is_object()) return says_yes(reply);
  if (!reply.is_string()) return false;
  const std::optional<Match> found = FIRST_OBJECT.search(reply.get<std::string>());
  // Malformed JSON throws here, and the handler below turns that into false.
  return found && says_yes(Json::parse(found->groups[0]));
} catch (const std::exception&) {
  return false;
}

std::optional<std::string> _answer_system_question_in_think(std::string_view user_input, const Transcript& history) {
  const std::string question =
      user_input.empty() ? prompts::help_check_in.fill() : "Their question: " + std::string(user_input);
  // Unlike the classifier's history, this one already ends with the person's message.
  const std::string prompt = prompts::system_question_answer.fill(
      {{"guide", guide_text()}, {"excerpt", think_excerpt(history, 6)}, {"question", question}});
  try {
    const std::string answer = text::strip(call_llm_text(
        prompt,
        {.call_type_override = CallType::CHAT, .max_tokens = 500, .temperature = 0.3, .thinking = Thinking::NONE}));
    // A reply of whitespace alone strips to empty and ends as nullopt, like a failed call.
    if (!answer.empty()) return answer;
  } catch (const std::exception& error) {
    console::line("[THINK SYSTEM QUESTION ERROR]: {}", error.what());
  }
  return std::nullopt;
}

}  // namespace orrivane
