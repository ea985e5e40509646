#include "api/guide/chat_turn.h"

#include "api/core/graphs.h"
#include "api/core/transcripts.h"
#include "api/core/unanswered.h"
#include "api/core/usage.h"
#include "api/guide/actions.h"
#include "api/guide/prompts.h"
#include "api/guide/tools.h"
#include "api/think/graph_brief.h"
#include "api/think/system_question.h"
#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/socratic/answer.h"
#include "inference/authorization.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto CHAT_BOUGH_IDS =
    "BOUGH_VITALITY, BOUGH_POLITEIA, BOUGH_CHARACTER, BOUGH_DIALECTIC, BOUGH_CARE, BOUGH_MASTERY, BOUGH_AESTHETICS, "
    "BOUGH_UNDERSTANDING";
constexpr auto NO_REPLY = "[CHAT]: No response from model.";
/// What a turn that wrote nothing to the graph says of it, under its reply, whatever the reply's words claim.
constexpr auto NOTHING_WRITTEN = "Nothing was written to your graph in this turn.";

/// Below this many messages the conversation is early; the last this many are quoted.
constexpr std::size_t WINDOW = 6;
constexpr std::int64_t NEW_USER_LOGINS = 25;
constexpr int MAX_TOKENS = 1500;
constexpr double TEMPERATURE = 0.35;

std::string opening_line(std::string_view active_db) {
  const std::int64_t logins = json::integer(_load_usage_state(active_db), "login_count", 1);
  if (logins <= NEW_USER_LOGINS) return prompts::opening_new_user.fill({{"count", std::to_string(logins)}});
  return prompts::opening_returning_user.fill();
}

/// Web results for an input that begins "search:", in any case; nothing without a search service.
std::string search_block(std::string_view input) {
  if (!text::lower(input).starts_with("search:")) return "";
  try {
    const OrrivaneSearchClient* client = get_search_client();
    if (client == nullptr || !client->is_available()) return "";
    const SearchResult found = client->search(text::strip(input.substr(7)));
    if (found.error) return fmt::format("\n[SEARCH UNAVAILABLE: {}]\n\n", *found.error);
    return fmt::format("\n[SEARCH RESULTS]\n{}\n[/SEARCH RESULTS]\n\n", format_for_llm(found));
  } catch (const std::exception& error) {
    return fmt::format("\n[SEARCH UNAVAILABLE: {}]\n\n", error.what());
  }
}

std::string conversation_block(const std::vector<ChatMessage>& history) {
  if (history.empty()) return "";
  std::vector<std::string> lines;
  for (std::size_t index = history.size() > WINDOW ? history.size() - WINDOW : 0; index < history.size(); ++index) {
    const ChatMessage& message = history[index];
    lines.push_back(fmt::format("{}: {}", message.role == "user" ? "Person" : "Guide", message.content.value_or("")));
  }
  return fmt::format("\n[CONVERSATION SO FAR]\n{}\n[/CONVERSATION]\n\n", text::join(lines, "\n"));
}

struct PromptParts {
  std::string brief;
  std::string search;
  std::string ending;
  bool early = true;
};

std::string chat_prompt(const PromptParts& parts) {
  const auto block = [](const Prompt& prompt) { return prompt.fill() + "\n\n"; };
  return prompts::chat_turn.fill({
      {"guide", guide_text()},
      {"brief", parts.brief},
      {"bough_ids", CHAT_BOUGH_IDS},
      {"search", parts.search},
      {"decide_gate", block(parts.early ? prompts::decide_not_yet : prompts::decide_readiness)},
      {"routing_gate", block(parts.early ? prompts::routing_not_yet : prompts::routing)},
      {"ending", parts.ending},
  });
}

/// The tool loop's reply; empty when it failed or gave none.
std::string reply_with_tools(const std::string& prompt, KuzuDriver& driver, std::string_view active_db) try {
  return call_llm_with_tools(prompt, chat_tool_specs(), _decide_tool_executor(driver, active_db),
                             {.max_tokens = MAX_TOKENS, .max_iterations = 3, .temperature = TEMPERATURE});
} catch (const std::exception& error) {
  console::line("[CHAT DECIDE TOOL ERROR]: {}", error.what());
  return "";
}

ChatTurnResponse answer_of(const ChatActionOutcome& outcome) {
  return {.response = outcome.reply,
          .action_taken = outcome.action_taken,
          .verdict = outcome.verdict,
          .verdict_label = outcome.verdict_label,
          .ie_score = outcome.ie_score,
          .impact_list = outcome.impact_list,
          .reconciliation_note = outcome.reconciliation_note,
          .written = outcome.written.value_or(NOTHING_WRITTEN)};
}

/// The person's line and the answer to it, in the live thread.
void record_exchange(std::string_view active_db, std::string_view input, bool opening, std::string_view answer) {
  record_chat(active_db, [&](Transcript& thread) {
    if (!opening) thread.push_back({Speaker::USER, std::string(input)});
    if (!answer.empty()) thread.push_back({Speaker::ASSISTANT, std::string(answer)});
  });
}

/// The answer to a line that is, whole, a yes, a no or a cancel to the action that the last reply offered: a yes runs
/// that action as it was offered, without asking the model again; a no or a cancel lets it go. None for any other line.
std::optional<ChatActionOutcome> answer_to_offer(const Json& offer, std::string_view input, OrrivaneSession& session,
                                                 KuzuDriver& driver) {
  switch (read_answer(input, Awaiting::YES_OR_NO)) {
    case Answer::CONSENT:
      return run_accepted_action(offer, session, driver);
    case Answer::REFUSAL:
    case Answer::CANCEL:
      return ChatActionOutcome{.reply =
                                   fmt::format("[ACTION]: The offer to {} was let go, as you asked, so none was run.",
                                               action_in_words(offer))};
    case Answer::NOT_AN_ANSWER:
      break;
  }
  return std::nullopt;
}

}  // namespace

ChatTurnResponse chat_turn(OrrivaneSession& session, const ChatTurnRequest& request) {
  const std::string& active_db = session.active_db;
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  const bool opening = text::strip(request.input).empty() && request.history.empty();

  // An action that the last reply offered waits for this line alone. The session is held for the whole turn, so the
  // offer is read and let go under the same hold, and a turn that was not answered leaves it waiting.
  const Json offer = json::at(session.dialogue_state, OFFERED_ACTION);
  if (offer.is_object()) {
    if (std::optional<ChatActionOutcome> answered = answer_to_offer(offer, request.input, session, *driver)) {
      session.dialogue_state.erase(OFFERED_ACTION);
      record_exchange(active_db, request.input, opening, answered->reply);
      return answer_of(*answered);
    }
  }

  const std::string prompt = chat_prompt({
      .brief = _chat_graph_brief(*driver),
      .search = search_block(request.input),
      .ending = opening ? opening_line(active_db) + "\nGuide:"
                        : conversation_block(request.history) + "Person: " + request.input + "\nGuide:",
      .early = request.history.size() < WINDOW,
  });

  std::string reply = reply_with_tools(prompt, *driver, active_db);
  if (reply.empty()) {
    reply = call_llm_text(prompt, {.call_type_override = CallType::CHAT,
                                   .max_tokens = MAX_TOKENS,
                                   .temperature = TEMPERATURE,
                                   .thinking = Thinking::NONE});
  }
  if (text::strip(reply).empty())
    return {.response = NO_REPLY, .written = NOTHING_WRITTEN, .outcome = TurnOutcome::FAILED};
  // A refused call is told as it stands: it is no reply of the guide's, so nothing runs and neither message is kept.
  if (is_inference_refusal(reply))
    return {.response = reply, .written = NOTHING_WRITTEN, .outcome = TurnOutcome::REFUSED};
  // A reply that is a record or bare markup says nothing to the person: it is unread, and runs and keeps nothing.
  if (!holds_prose(reply))
    return {.response = std::string(TURN_UNREAD), .written = NOTHING_WRITTEN, .outcome = TurnOutcome::UNREAD};

  ChatActionOutcome outcome = run_chat_action(reply, session, *driver);
  // A reply that was only a block, and a block that ran nothing, leaves the person nothing: it is no answer.
  if (outcome.reply.empty() && !outcome.action_taken)
    return {.response = NO_REPLY, .written = NOTHING_WRITTEN, .outcome = TurnOutcome::FAILED};

  // Any other line lets the offer go: the answer says so first, and the line is the model's turn as any other.
  if (offer.is_object()) {
    outcome.reply = text::strip(fmt::format("[ACTION]: The offer to {} was let go, so none was run.\n\n{}",
                                            action_in_words(offer), text::strip(outcome.reply)));
  }
  if (outcome.offered.is_object()) {
    session.dialogue_state[OFFERED_ACTION] = outcome.offered;
  } else {
    session.dialogue_state.erase(OFFERED_ACTION);
  }

  record_exchange(active_db, request.input, opening, outcome.reply);
  return answer_of(outcome);
}

}  // namespace orrivane
