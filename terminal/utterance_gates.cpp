/*
 * Takes an utterance through a row of checks that can answer it, change the dialogue's state or
 * let it go on. A gate that returns END_TURN has dealt with the turn itself, while PASS lets it
 * continue. clean_utterance has to come before the others, because they read the user_input that
 * it fills in. They share the conversation: dialogue_state for what waits or is flagged,
 * context_buffer for the lines of talk, and search_context for what a requested search found.
 */
#include "terminal/utterance_gates.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/answer.h"
#include "search/knowledge_gap.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"
#include "terminal/prompts.h"
#include "terminal/reply_frame.h"

namespace orrivane {
namespace {

const Regex EXPLICIT_SEARCH(R"((?i)^search:\s*(.+))");
// The phrase must stand between word breaks: "look this up" and "please research" match, "look it
// up" doesn't.
const Regex RESEARCH_INTENT(
    R"((?i)\b(?:briefly\s+research|research\s+(?:this|that|the\s+issue)|look\s+(?:this|that)\s+up|)"
    R"(please\s+(?:search|research)|you\s+(?:should|could)\s+(?:search|research|look\s+up))\b)");
// The claim is whatever follows the match. The alternative that takes in "that" stands before the
// shorter one, so "examine the claim that rents fell" yields "rents fell" and not "that rents
// fell".
const Regex MANUAL_BREAK(
    R"((?i)(?:break\s+off\s+and\s+examine|examine\s+the\s+following\s+(?:empirical\s+)?claim[:\s]+|)"
    R"(examine\s+the\s+(?:empirical\s+)?claim\s+that\s+|examine\s+the\s+(?:empirical\s+)?claim[:\s]+|)"
    R"(we\s+need\s+to\s+examine\s+(?:the\s+(?:empirical\s+)?claim\s+(?:that\s+)?)?))");

// Kept in lower case, because knowledge_gap looks for them in the lowered utterance.
constexpr std::array NO_SEARCH_INDICATORS{"should",      "ought",      "permissible", "wrong",      "right",
                                          "moral",       "ethical",    "we will",     "we must",    "we propose",
                                          "we advocate", "we justify", "one must",    "inevitably", "advocate for"};
constexpr std::size_t LONGEST_LIVE_QUESTION = 150;

constexpr std::array EXPLORER_KEYS{"explorer_narrative", "explorer_contributor_id", "explorer_existing_nodes",
                                   "e1_limit"};

const OrrivaneSearchClient* available_search() {
  const OrrivaneSearchClient* client = get_search_client();
  return client && client->is_available() ? client : nullptr;
}

/// What the dialogue is about, for a request that names no query.
std::string implied_query(const Json& state, std::string_view utterance) {
  // Up to three stored entities come first, joined by commas, then the exploration topic, and last
  // the person's own words.
  const std::string entities =
      text::join(lists::first(json::texts(json::at(state, "stored_data"), "entities"), 3), ", ");
  return text::or_else(entities, text::or_else(json::text(state, "exploration_topic"), utterance));
}

}  // namespace

GateOutcome clean_utterance(Conversation&, Turn& turn) {
  if (turn.user_input.empty()) turn.user_input = text::strip(text::replace(turn.raw_msg, "Person >", ""));
  return GateOutcome::PASS;
}

GateOutcome search_request(Conversation& conversation, Turn& turn) {
  const std::optional<Match> named_query = EXPLICIT_SEARCH.search(turn.user_input);
  if (!named_query && !RESEARCH_INTENT.found_in(turn.user_input)) return GateOutcome::PASS;
  // The returns inside leave only this lambda. Once a request is recognised the turn ends, even
  // when no client is available or nothing is found.
  guarded("[SEARCH ERROR]: ", [&] {
    const OrrivaneSearchClient* client = available_search();
    if (!client) return console::line("[SEARCH]: Search client unavailable — check TAVILY_API_KEY.");
    const std::string query =
        named_query ? text::strip((*named_query)[1]) : implied_query(conversation.dialogue_state, turn.user_input);
    console::line("\n[SEARCH]: Querying: \"{}\"", query);
    const SearchResult result = client->search(query, {.max_results = 3});
    console::line(format_verdict_display(result));
    // An error or an empty result leaves before the assignment below, so search_context keeps what
    // it held.
    if (!result.error.value_or("").empty()) return;
    if (result.direct_answer.empty() && result.truth_anchors.empty())
      return console::line("[SEARCH]: No results found.");
    conversation.search_context = format_for_llm(result);
    console::line("\n[SEARCH]: Factual context updated. Continue the dialogue when ready.");
  });
  return GateOutcome::END_TURN;
}

GateOutcome premise_ratification(Conversation& conversation, Turn& turn) {
  // The line answers the premise and goes on as the dialogue's turn, which reads it: settled or not, it ratifies
  // nothing else.
  const std::optional<Waiting> waiting = what_waits(conversation.dialogue_state);
  // Noted before the call below, which works on the same state and may settle the premise that
  // waits.
  const bool offered = waiting && waiting->gate == Awaiting::PREMISE;
  if (const auto premise = settle_pending_premise(conversation.dialogue_state, turn.user_input)) {
    console::line("\n  [Premise settled — won’t revisit without new information]\n  · {}", *premise);
  }
  turn.answered = turn.answered || offered;
  return GateOutcome::PASS;
}

GateOutcome track_switch(Conversation& conversation, Turn& turn) {
  const std::optional<Track> track = requested_track(turn.user_input, conversation.orrivane_mode);
  if (!track) return GateOutcome::PASS;
  conversation.orrivane_mode = *track;

  Json& state = conversation.dialogue_state;
  // A copy taken before the restart, from which the explorer's keys are put back below if a
  // seeding flag is still set afterwards.
  const Json before = json::at(state, "stored_data");
  restart_for_track_switch(state);
  // The situation is to be stated anew: nothing said of the one before stays for the model to read.
  conversation.context_buffer.clear();
  conversation.search_context.clear();
  if (json::truthy(state, "in_graph_seeding") || json::truthy(state, "in_e2_seeding")) {
    for (const char* key : EXPLORER_KEYS) state["stored_data"][key] = json::at(before, key);
  }
  const std::string line =
      fmt::format("Socratic Partner > Switched to the {} track. Please restate your situation.",
                  conversation.is_organisation() ? "Org (Rights)" : "Individual (Doctrine of Virtue)");
  console::line("\n{0:-<40}\n{1}\n{0:-<40}", "", line);
  // Added after the buffer was cleared, so the request to restate is the first line of the new
  // context.
  conversation.context_buffer.push_back(line);
  return GateOutcome::END_TURN;
}

GateOutcome manual_epistemic_break(Conversation& conversation, Turn& turn) {
  const std::optional<Match> request = MANUAL_BREAK.search(turn.user_input);
  // With "Break off and examine: rents fell" the rest is ": rents fell", and stripping the colon
  // and blanks leaves "rents fell". A request with nothing after it gives an empty claim, which
  // flags nothing.
  const std::string claim =
      request ? text::strip(text::strip_left(text::strip(turn.user_input.substr(request->end)), ":")) : "";
  if (!claim.empty()) {
    // Both keys change together, so a grounding marked as done for an earlier claim doesn't count
    // for the new one.
    conversation.dialogue_state.update({{"manual_epistemic_claim", claim}, {"epistemic_grounding_done", false}});
    console::line("[MANUAL BREAK]: Epistemic claim flagged for examination: \"{}\"", claim);
  }
  return GateOutcome::PASS;
}

GateOutcome record_turn(Conversation& conversation, Turn& turn) {
  conversation.context_buffer.push_back("Person: " + turn.user_input);
  // Comes after the push, so that the refresh takes in the new line.
  conversation.refresh_context();
  conversation.candidate_buffer.observe_turn(turn.user_input);
  return GateOutcome::PASS;
}

GateOutcome knowledge_gap(Conversation& conversation, Turn& turn) {
  const KnowledgeGap gap = classify_knowledge_gap(turn.user_input);
  // Three things keep an utterance from the live search: no gap that needs one, a length over 150,
  // or a word of judgement. "What ought the mayor to do today?" holds "ought" and goes on to the
  // dialogue.
  if (!gap.needs_search || text::length(turn.user_input) > LONGEST_LIVE_QUESTION ||
      text::contains_any(text::lower(turn.user_input), NO_SEARCH_INDICATORS)) {
    return GateOutcome::PASS;
  }
  console::line("[KNOWLEDGE-GAP]: {}\n[ROUTING]: Live query detected - bypassing LLM, searching directly...",
                gap.reason);
  const OrrivaneSearchClient* client = available_search();
  if (!client) {
    console::line("[SEARCH]: Client unavailable - falling through to LLM");
    return GateOutcome::PASS;
  }
  const SearchResult result = client->search(turn.user_input);
  if (result.error) {
    console::line("[SEARCH]: Search failed - falling through to LLM");
    return GateOutcome::PASS;
  }
  console::line(format_verdict_display(result));
  const std::string prompt =
      prompts::live_answer.fill({{"question", turn.user_input}, {"results", format_for_llm(result)}});
  const std::string answer = strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 250, .temperature = 0.4}));
  if (answer.empty()) {
    console::line("[LLM ERROR]: no response from the model");
    // The results are already on screen, so the turn ends here as well. Only an answer from the
    // model goes into the context buffer.
    if (!result.direct_answer.empty()) console::line("\nOrrivane > {}", result.direct_answer);
    return GateOutcome::END_TURN;
  }
  console::line("\n{0:-<40}\nOrrivane > {1}\n{0:-<40}", "", answer);
  conversation.context_buffer.push_back("Orrivane: " + answer);
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
