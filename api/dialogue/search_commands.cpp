/*
 * Answers the search and graph-context commands. A search stores its result in the session's
 * `search_context` for later turns to read and returns a text for the person. That text is fitted
 * to the personal brief only while `graph_search_consent` is true; with a brief and no choice yet,
 * the query is parked and the question of consent goes out instead.
 */
#include "api/dialogue/command_line.h"
#include "api/dialogue/commands.h"
#include "api/dialogue/prompts.h"
#include "engine/core/search_synthesis.h"
#include "search/search_client.h"

namespace orrivane {

namespace {

const OrrivaneSearchClient* available_client() {
  const OrrivaneSearchClient* client = get_search_client();
  return client != nullptr && client->is_available() ? client : nullptr;
}

/// With a `personal_brief`, the answer is fitted to it.
std::string run_search(OrrivaneSession& session, std::string_view query, std::string_view personal_brief) {
  const OrrivaneSearchClient* client = available_client();
  if (client == nullptr) return "[SEARCH]: Tavily client unavailable. Check TAVILY_API_KEY and restart the service.";
  const SearchResult result = client->search(query);
  // Both early returns come before `search_context` is assigned, so a failed search also leaves
  // the earlier context in place.
  if (result.error) return "[SEARCH ERROR]: " + *result.error;
  // Nothing found is no context: the one that an earlier search left stays.
  if (result.direct_answer.empty() && result.truth_anchors.empty()) return "[SEARCH]: No results found.";

  session.search_context = format_for_llm(result);
  return text::strip(
      "Search context loaded — it will inform the next dialogue turn.\n\n" +
      (personal_brief.empty() ? format_verdict_display(result) : synthesize_for_user(result, query, personal_brief)));
}

}  // namespace

// The empty brief keeps the graph out of the answer whatever the stored consent says, and leaves
// that consent as it is.
TurnResponse search_without_graph(OrrivaneSession& session, std::string_view query) {
  return _make_turn_response(session, run_search(session, query, ""));
}

TurnResponse search_the_web(const CommandLine& command) {
  if (command.argument.empty())
    return command.reply("Usage: /search <query>\n\nExample: /search is it ever permissible to lie");
  OrrivaneSession& session = command.session;
  const std::string brief = session.personal_brief.value_or("");
  // Asked only when the answer can matter: there is a brief to use, no choice was made, and a
  // client can run the search. Without a client, `run_search` below says so at once.
  if (!brief.empty() && !session.graph_search_consent.has_value() && available_client() != nullptr) {
    session.pending_search_query = command.argument;
    return command.reply(prompts::web_search_consent.fill());
  }
  return command.reply(
      run_search(session, command.argument, session.graph_search_consent.value_or(false) ? brief : ""));
}

TurnResponse set_graph_context(const CommandLine& command) {
  // A reference into the session, so the choice outlasts this command. It has three states: unset
  // asks, true uses the brief, false searches without it.
  std::optional<bool>& consent = command.session.graph_search_consent;
  const std::string choice = text::lower(command.argument);
  if (choice == "on") {
    consent = true;
    return command.reply("Graph context enabled — searches will be oriented to your personal graph.");
  }
  if (choice == "off") {
    consent = false;
    return command.reply(
        "Graph context disabled — searches will not use your graph. Use **/graph-context on** to re-enable.");
  }
  if (choice == "reset") {
    consent.reset();
    return command.reply("Graph context preference cleared — you will be asked again on the next search.");
  }
  // Any other argument, or none, changes nothing and reports the current setting.
  std::string_view setting = "not yet set (will ask on next search)";
  if (consent.has_value()) setting = *consent ? "on" : "off (never)";
  return command.reply(
      fmt::format("Graph context is currently **{}**.\n\nOptions: **/graph-context on** · **/graph-context off** · "
                  "**/graph-context reset**",
                  setting));
}

}  // namespace orrivane
