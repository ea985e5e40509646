/*
 * Describes the guide chat's two tools to the model and runs the calls that it makes. The executor
 * picks the tool by name and hands its result back as text. A web search that fails, is over the
 * cap or has no service becomes an error object, so the model can read the reason and still answer
 * the person.
 */
#include "api/guide/tools.h"

#include "api/core/usage.h"
#include "engine/briefs/graph_search.h"
#include "search/rendering.h"
#include "search/search_client.h"

namespace orrivane {
namespace {

// Read by the model as the tool's result, so it is worded as an instruction and not only as a
// reason.
constexpr auto DAILY_LIMIT_REACHED =
    "daily search limit reached — tell the person plainly that live search is unavailable for the rest of today and "
    "answer from general knowledge instead, flagging it may be out of date";

std::string tool_error(std::string_view why) { return json::spaced(Json{{"error", why}}); }

/// Every search that the model asks for counts against the day's cap, first, whether or not it can then be sent.
std::string web_search(std::string_view active_db, const std::string& query) {
  // The cap's check stands inside the `try` as well, so a failure to read or store the count also
  // comes back as text.
  try {
    if (!_check_and_increment_search_cap(active_db)) return tool_error(DAILY_LIMIT_REACHED);
    const OrrivaneSearchClient* client = get_search_client();
    if (client == nullptr || !client->is_available()) return tool_error("search unavailable");
    const SearchResult found = client->search(query, {.max_results = 5});
    if (found.error) return tool_error("search failed: " + *found.error);
    return format_for_llm(found);
  } catch (const std::exception& error) {
    return tool_error(std::string("search failed: ") + error.what());
  }
}

}  // namespace

// The names must match those that the executor compares; one changed only here would be answered
// as an unknown tool.
std::vector<ToolSpec> chat_tool_specs() {
  return {
      {.name = "query_graph",
       .description =
           "Search this person's graph for anything relevant to a decision they're weighing. Call this only when BOTH "
           "are true: (1) they name two or more concrete options and (2) there is a real constraint at stake (money, "
           "time, a competing commitment). Do not call it for general reflection or a single option with no "
           "comparison.",
       .parameters = {{"query", "A short phrase describing what to look for."}}},
      {.name = "web_search",
       .description =
           "Search the live web. Call this only under EXPLICIT CANDIDATE REQUEST below, and only for the "
           "current-year-specific part of the answer (current pricing, current model-year availability, recent "
           "reliability data, whether something's been discontinued) — not for general background you already know, "
           "and not for anything outside an explicit candidate/match request.",
       .parameters = {{"query", "A short, specific search query."}}},
  };
}

ToolExecutor _decide_tool_executor(KuzuDriver& driver, std::string_view active_db) {
  return [&driver, active_db](const std::string& name, const Json& arguments) -> std::string {
    const std::string query = json::text(arguments, "query");
    // Nothing here catches what the graph search throws, unlike the web search, which turns its
    // exceptions into text.
    if (name == "query_graph") return _query_graph_semantic(&driver, query);
    if (name == "web_search") return web_search(active_db, query);
    return tool_error("unknown tool: " + name);
  };
}

}  // namespace orrivane
