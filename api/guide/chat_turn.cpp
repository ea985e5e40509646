#include "api/guide/chat_turn.h"

#include "api/core/graphs.h"
#include "api/core/transcripts.h"
#include "api/core/usage.h"
#include "api/guide/actions.h"
#include "api/guide/prompts.h"
#include "api/guide/tools.h"
#include "api/think/graph_brief.h"
#include "api/think/system_question.h"
#include "engine/core/gateway.h"
#include "inference/authorization.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto CHAT_BOUGH_IDS =
    "BOUGH_VITALITY, BOUGH_POLITEIA, BOUGH_CHARACTER, BOUGH_DIALECTIC, BOUGH_CARE, BOUGH_MASTERY, BOUGH_AESTHETICS, "
    "BOUGH_UNDERSTANDING";
constexpr auto NO_REPLY = "[CHAT]: No response from model.";
/// What the guide adds to a reply that speaks of a change to the graph in a turn that ran no action: true whenever none
/// ran, so the reply keeps every word and a claimed save never stands alone.
constexpr auto NOTHING_WRITTEN = "Nothing was written to your graph in this turn.";

/// Below this many messages the conversation is early; the last this many are quoted.
constexpr std::size_t WINDOW = 6;
constexpr std::int64_t NEW_USER_LOGINS = 25;
constexpr int MAX_TOKENS = 1500;
constexpr double TEMPERATURE = 0.35;

/// What may speak of putting anything into the person's graph, in the reply or in the person's line, in any words
/// and tense: the graph or anything in it, a change or a note of one ("Noted", "is in", "included", "All set", "taken
/// care of"), in English, French or German, a name in quotation marks, a tick or an arrow. It is generous on purpose:
/// the sentence that follows is true in every turn that wrote nothing, so where the guard cannot tell, it adds it.
const Regex SPEAKS_OF_THE_GRAPH(
    R"((?i)\b(?:graph|graphs|tree|leaf|leaves|bough|boughs|branch|branches|end|ends|node|nodes|root|roots|pulse|)"
    R"(add|adds|added|adding|save|saves|saved|create|created|record|recorded|update|updated|remove|removed|delete|)"
    R"(deleted|mark|marked|retired|complete|completed|released|renamed|moved|written|wrote|stored|logged|changed|)"
    R"(planted|filed|done|noted|included|including|put|set|setup|taken care|in place|is in|are in|now (?:holds|has|)"
    R"(shows|includes|contains)|graphe|feuille|branche|ajout\w*|enregistr\w*|not[ée]e?s?|fait|inclus\w*|mets|mettre|)"
    R"(c['’]est bon|zweig\w*|blatt|bl[äa]tter|hinzu\w*|f[üu]ge|trag|speicher\w*|gespeichert|erledigt|eingetragen|)"
    R"(notiert|aufgenommen|erfasst)\b)"
    R"(|(?:^|[\s(])['"‘“«„]\S|[✓✔☑→⇒])");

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

/// Every reply of a turn that ran no action ends with our sentence that nothing was written whenever the reply or the
/// person's line may speak of putting anything into the graph: what the model wrote stays as it is, an honest reply
/// keeps every word, and a claimed write never stands alone. A block that failed or was not run has said so already.
void guard_claims(ChatActionOutcome& outcome, std::string_view person_line) {
  if (outcome.action_taken || outcome.reply.empty() || outcome.reply != outcome.before_action ||
      text::strip(outcome.reply).ends_with(NOTHING_WRITTEN) ||
      !(SPEAKS_OF_THE_GRAPH.found_in(outcome.reply) || SPEAKS_OF_THE_GRAPH.found_in(person_line))) {
    return;
  }
  console::line(
      "[CHAT FABRICATION GUARD]: completion claim with no action fired — raw action block: {}, response: \"{}\"",
      outcome.action.is_null() ? "(none)" : json::compact(outcome.action), text::first(outcome.reply, 200));
  outcome.reply += fmt::format("\n\n{}", NOTHING_WRITTEN);
}

}  // namespace

ChatTurnResponse chat_turn(OrrivaneSession& session, const ChatTurnRequest& request) {
  const std::string& active_db = session.active_db;
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  const bool opening = text::strip(request.input).empty() && request.history.empty();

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
  if (text::strip(reply).empty()) return {.response = NO_REPLY};
  // A refused call is told as it stands: it is no reply of the guide's, so nothing runs and neither message is kept.
  if (is_inference_refusal(reply)) return {.response = reply};

  ChatActionOutcome outcome = run_chat_action(reply, session, *driver);
  guard_claims(outcome, request.input);
  // A reply that was only a block, and a block that ran nothing, leaves the person nothing: it is no answer.
  if (outcome.reply.empty() && !outcome.action_taken) return {.response = NO_REPLY};

  record_chat(active_db, [&](Transcript& thread) {
    if (!opening) thread.push_back({Speaker::USER, request.input});
    if (!outcome.reply.empty()) thread.push_back({Speaker::ASSISTANT, outcome.reply});
  });
  return {.response = outcome.reply,
          .action_taken = outcome.action_taken,
          .verdict = outcome.verdict,
          .verdict_label = outcome.verdict_label,
          .ie_score = outcome.ie_score,
          .impact_list = outcome.impact_list,
          .reconciliation_note = outcome.reconciliation_note};
}

}  // namespace orrivane
