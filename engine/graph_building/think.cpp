/*
 * Builds the prompts for two kinds of open conversation and fetches the philosopher's next reply.
 * Whether the history is empty decides if a turn is an opening, and that choice switches many
 * parts of each prompt. The functions returning an optional do the work, and their run_
 * counterparts put a fixed question where no reply came. A personal turn may first cost a
 * relevance check, then tries the graph search tool if it has a driver, and falls back to a plain
 * call with the same prompt.
 */
#include "engine/graph_building/think.h"

#include <stdexcept>

#include "engine/briefs/graph_search.h"
#include "engine/core/prompt_blocks.h"
#include "engine/graph_building/explorer.h"
#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// From this many messages on, a participant's conversation is wound up.
constexpr int LONG_CONVERSATION = 9;

/// The block around `content`; nothing when there is no content.
std::string block(const Prompt& frame, std::string_view content, std::string_view name = "") {
  // Lets callers pass optional context straight in: an empty text leaves no stray heading in the
  // prompt.
  return content.empty() ? "" : frame.fill({{"text", content}, {"name", name}});
}

std::string conversation_block(const Transcript& history, std::initializer_list<Speaker> voices) {
  return history.empty() ? "" : fmt::format("CONVERSATION SO FAR:\n{}\n", transcript_text(history, voices));
}

std::string opening_instruction(const ThinkContext& context) {
  const auto domain = [](const std::string& id) { return text::capitalize(text::replace(id, "BOUGH_", "")); };
  const auto listed = [](const std::string& opening) { return fmt::format("- \"{}\"", opening); };
  // At most two domains are named, joined by " and ". The same string drives both the "unless"
  // clause and the "vacuum" block below, so the clause never points to a third sentence that the
  // prompt does not ask for.
  const std::string untouched = text::join(lists::map(lists::first(context.vacuum_boughs, 2), domain), " and ");
  return prompts::think_opening.fill({
      {"unless", untouched.empty() ? "" : ", UNLESS the mandatory third sentence below applies — see below"},
      {"patterns", block(prompts::think_patterns, context.pattern_digest)},
      {"gap", block(prompts::think_gap, context.gap_context)},
      {"vacuum", block(prompts::think_vacuum, untouched)},
      {"avoid", block(prompts::think_avoid, text::join(lists::map(context.previous_openings, listed), "\n"))},
  });
}

std::string graph_block(std::string_view brief, bool opening) {
  if (brief.empty()) return "PERSONAL GRAPH: Empty — no declared ends yet.";
  return (opening ? prompts::think_graph_lightly : prompts::think_graph_actively).fill({{"brief", brief}});
}

/// Blank when the model gave no answer this way.
std::string think_with_graph(std::string_view prompt, std::string_view name, KuzuDriver& driver) {
  const ToolSpec query_graph{
      .name = "query_graph",
      .description = prompts::think_query_tool.fill({{"name", name}}),
      .parameters = {{"query",
                      "A short phrase describing what to look for, e.g. 'anything about financial risk' or "
                      "'commitments related to family'."}},
  };
  // An unknown tool name is answered with an error record instead of an exception, so the model
  // can go on within its remaining iterations.
  const auto _think_tool_executor = [&](const std::string& tool, const Json& arguments) {
    if (tool == query_graph.name) return _query_graph_semantic(&driver, json::text(arguments, "query"));
    return json::spaced({{"error", "unknown tool: " + tool}});
  };
  // Stays empty if the call throws, which the caller treats like a blank answer.
  std::string reply;
  guarded("[THINK TOOL ERROR]: ", [&] {
    reply = call_llm_with_tools(prompt, {query_graph}, _think_tool_executor,
                                {.max_tokens = 400, .max_iterations = 3, .temperature = 0.7});
  });
  return reply;
}

std::string wrap_up_instruction(const Transcript& history, std::string_view name) {
  // Counts the person's turns, not all messages. Callers append the current message before asking,
  // so it is included: with eight such turns the model may conclude, and with the ninth it is told
  // to wrap up if a theme has recurred.
  if (std::ranges::count(history, Speaker::PERSON, &TranscriptTurn::role) < LONG_CONVERSATION) {
    return prompts::org_think_may_conclude.fill({{"name", name}});
  }
  return "The conversation has run long. If a theme has recurred, wrap up now: brief closing statement, then add "
         "[NARRATIVE_COMPLETE] on its own line.";
}

}  // namespace

std::string _check_graph_relevance(std::string_view user_input, std::string_view graph_brief_str) {
  // Without a brief there is nothing to compare the message with, so no call is spent.
  if (text::is_blank(graph_brief_str)) return "";
  const std::string prompt = prompts::graph_relevance.fill({{"brief", graph_brief_str}, {"input", user_input}});
  constexpr LlmOptions OPTIONS{
      .call_type_override = CallType::LIGHT, .max_tokens = 80, .temperature = 0.1, .thinking = Thinking::NONE};

  std::string relevant;
  guarded("[GRAPH RELEVANCE CHECK ERROR]: ", [&] {
    const Json reply = json_within(call_llm(prompt, OPTIONS), '{');
    relevant = json::text(reply, "relevant");
    // Separates "nothing relevant" from a badly shaped answer. An empty or null value passes
    // quietly as none, but a filled list under "relevant" throws, so that the guard prints it. The
    // result is empty in both cases.
    if (relevant.empty() && json::truthy(reply, "relevant")) throw std::runtime_error("\"relevant\" is not text");
  });
  return text::strip(relevant);
}

std::string run_think_turn(std::string_view user_input, const Transcript& history, const ThinkContext& context) {
  // Both conditions are needed. An opening on a graph that holds something goes to the model, and
  // so does a later turn on an empty graph.
  if (history.empty() && context.graph_state == GraphState::EMPTY) return std::string(OPEN_QUESTION);
  return think_reply(user_input, history, context).value_or(std::string(OPEN_QUESTION));
}

std::optional<std::string> think_reply(std::string_view user_input, const Transcript& history,
                                       const ThinkContext& context) {
  const bool opening = history.empty();
  const std::string name = text::or_else(context.contributor_name, "the person");
  // The check is a model call of its own, so it is skipped on an opening, where the whole brief is
  // presented lightly, and when there is no message to check.
  const std::string relevant =
      opening || user_input.empty() ? "" : _check_graph_relevance(user_input, context.graph_brief_str);
  // Parts that do not apply are filled with empty strings. The opening instruction and the closing
  // one exclude each other.
  const std::string prompt = prompts::think_turn.fill({
      {"register", CCL_REGISTER},
      {"capitalised_name", text::capitalize(name)},
      {"name", name},
      {"graph", graph_block(context.graph_brief_str, opening)},
      {"personal_context", block(prompts::think_personal_context, context.personal_context, name)},
      {"ledger", block(prompts::think_ledger, context.ledger_context, name)},
      {"conversation", conversation_block(history, {Speaker::PHILOSOPHER})},
      {"message", text::or_else(user_input, "(None yet.)")},
      {"relevance", block(prompts::think_relevance, relevant, name)},
      {"opening", opening ? opening_instruction(context) : ""},
      {"closing", opening ? "" : prompts::think_closing.fill()},
  });

  // The reply from the tool path is returned if it has any text. A failure or a blank there is not
  // final, because the plain call below repeats the prompt without tools.
  if (context.driver) {
    std::string reply = think_with_graph(prompt, name, *context.driver);
    if (!text::is_blank(reply)) return reply;
  }
  return spoken(
      "[THINK ERROR]: ", prompt,
      {.call_type_override = CallType::THINK, .max_tokens = 400, .temperature = 0.7, .thinking = Thinking::NONE});
}

std::string run_org_think_turn(std::string_view user_input, const Transcript& history,
                               std::string_view participant_name, const std::vector<ExistingNode>& existing_nodes) {
  return org_think_reply(user_input, history, participant_name, existing_nodes)
      .value_or(said_in_place({"question", ORG_FALLBACK_QUESTION}));
}

std::optional<std::string> org_think_reply(std::string_view user_input, const Transcript& history,
                                           std::string_view participant_name,
                                           const std::vector<ExistingNode>& existing_nodes) {
  const bool opening = history.empty();
  const std::string name = text::or_else(participant_name, "the participant");
  // Qualifies the block of existing nodes, since the opening prompt also carries a fixed
  // orientation line that would clash with it.
  constexpr std::string_view PROVISO =
      " — do not use the verbatim orientation line below in this case; write a natural equivalent instead";
  // Existing nodes are shown on the opening turn and left out afterwards. The wrap-up instruction
  // is included on every turn, and its wording depends on the length of the history.
  const std::string prompt = prompts::org_think_turn.fill({
      {"register", CCL_REGISTER},
      {"name", name},
      {"existing", opening ? existing_nodes_block(existing_nodes, name + "’S SECTION OF THE GRAPH", PROVISO) : ""},
      {"pillars", PILLAR_GUIDE},
      {"wrap_up", wrap_up_instruction(history, name)},
      {"conversation", conversation_block(history, {Speaker::PHILOSOPHER, Speaker::EXPLORER})},
      {"message", text::or_else(user_input, "(None yet.)")},
      {"opening", opening ? prompts::org_opening.fill() : ""},
      {"closing", (opening ? prompts::ask_one_question : prompts::org_think_closing).fill()},
  });
  return spoken(
      "[ORG THINK ERROR]: ", prompt,
      {.call_type_override = CallType::THINK, .max_tokens = 500, .temperature = 0.6, .thinking = Thinking::LOW});
}

}  // namespace orrivane
