/*
 * Stops the moral dialogue at a factual claim and lets the person revise it, search for it,
 * explore it or let it stand. `ground_premise` picks the claim, has a weak one reworded, then
 * shows a menu and hands over to one helper. What the helpers learn travels on in the turn's
 * `extraction`, in `dialogue_state` or in `search_context`. Exploring is the one choice that ends
 * the turn; the others return to the moral dialogue whether or not they found anything.
 */
#include "terminal/premise_grounding.h"

#include "engine/core/gateway.h"
#include "engine/socratic/answer.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/console.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/prompts.h"

namespace orrivane {
namespace {

constexpr std::size_t WORDS_OF_A_CLAIM = 4;
// Matched against lowered text, so entries must be lower case. The trailing space in "it " keeps a
// claim that begins with "Italy" from counting as vague.
constexpr std::array VAGUE_OPENINGS{"this ", "that ", "the issue", "the claim", "the matter", "it ", "the underlying"};

// One sign is enough: a question, fewer than four words, or a vague opening. "Lying harms trust"
// is weak by its three words; "It harms trust between friends" has five and is weak by its
// opening.
bool _claim_is_weak(std::string_view claim) {
  const std::string lowered = text::lower(text::strip(claim));
  return lowered.ends_with('?') || text::words(lowered).size() < WORDS_OF_A_CLAIM ||
         text::starts_with_any(lowered, VAGUE_OPENINGS);
}

/// A claim typed at `question`, read through its row of the table: empty when the person types none or cancels, and
/// a line that says nothing of its own ("Let me think.", "What do you mean?") is no claim, and asked again.
std::string typed_claim(std::string_view question) {
  for (;;) {
    const std::string line = ask_line(question);
    if (line.empty()) return "";
    switch (hear(line, AnswerGate::CLAIM).is) {
      case Said::CONTENT:
        return line;
      case Said::CANCEL:
        console::line("  [CANCELLED]: The claim stays as it was.");
        return "";
      default:
        console::line(
            "  That states no claim, so none was taken. State the claim, press Enter to keep it as it was, "
            "or cancel.");
    }
  }
}

// Gives back the model's wording, the person's own, or the claim that came in, so a claim that is
// not empty never becomes empty here.
std::string reformulated(std::string_view claim, std::string_view full_context) {
  console::line("[PHASE 2.5]: Claim appears incomplete — attempting reformulation...");
  const std::string prompt =
      prompts::claim_reformulation.fill({{"context", text::last(full_context, 1500)}, {"claim", claim}});
  const std::string reply = text::strip(call_llm_text(prompt, {.max_tokens = 200, .temperature = 0.2}));
  // Whitespace went first, since a trailing newline would shield the closing quote. Double quotes
  // go before single ones, so a reply wrapped as "'...'" loses both pairs.
  std::string proposal = text::strip(text::strip(reply, "\""), "'");
  // Only the length is checked again. An empty or very short reply skips the menu and goes
  // straight to typing.
  if (text::words(proposal).size() < WORDS_OF_A_CLAIM) {
    console::line("  Could not auto-reformulate. Please state the claim:");
  } else {
    console::line("\n  Reformulated claim: \"{}\"\n  (E) Edit  |  (P) Proceed with this", proposal);
    // An empty line proceeds; a word such as "edit" is no letter of the menu, and is asked again.
    if (console::ask_choice("  >>> ", {"", "E", "P"}, "  Say E or P.") != "E") return proposal;
  }
  // Falls back to the claim passed in, not to the model's proposal, when nothing is typed.
  return text::or_else(typed_claim("  Claim: "), claim);
}

// Changes the extraction and the grounding result together, so both speak of the same premise. If
// nothing is typed, neither is touched. No search is run on the new wording, hence its UNVERIFIED
// label.
void revise(Json& state, Json& extraction) {
  if (const std::string revision = typed_claim("  Revised claim: "); !revision.empty()) {
    extraction["epistemic_premise"] = revision;
    state["epistemic_grounding_result"] = {{"epistemic_maxim", "One ought to treat as established: " + revision},
                                           {"ie_label", "UNVERIFIED (USER-REVISED)"},
                                           {"source", "revised_by_user"}};
    console::line("[PHASE 2.5]: Premise revised. Proceeding to moral evaluation.");
    return;
  }
  console::line("[PHASE 2.5]: Proceeding with premise as stated.");
}

void look_up(Conversation& conversation, std::string_view claim) {
  const OrrivaneSearchClient* client = get_search_client();
  if (client == nullptr || !client->is_available()) {
    console::line("[SEARCH]: Client unavailable — check TAVILY_API_KEY.");
    return;
  }
  console::line("\n[SEARCH]: Querying: \"{}\"", claim);
  const SearchResult results = client->search(claim, {.max_results = 3});
  // An error is told apart first; otherwise a failed search could be reported as one that found
  // nothing.
  if (results.error) {
    console::line("[SEARCH ERROR]: {}", *results.error);
    return;
  }
  if (results.direct_answer.empty() && results.truth_anchors.empty()) {
    console::line("[SEARCH]: No results found.");
    return;
  }
  // Replaces the earlier context instead of adding to it. The early returns above leave the
  // earlier one in place.
  conversation.search_context = format_for_llm(results);
  console::line(format_verdict_display(results));
  console::line("\n[PHASE 2.5]: Factual context updated. Continuing with grounded premise.");
}

// Sets the flag by which `classify_turn` treats following input as exploratory without asking the
// classifier, and stores the extraction in the state because the turn that holds it ends here.
void open_exploration(Conversation& conversation, const Json& extraction, std::string_view claim) {
  conversation.dialogue_state.update({{"epistemic_context", "moral_grounding"},
                                      {"in_epistemic_exploration", true},
                                      {"in_maxim_discovery", false},
                                      {"exploration_depth", 0},
                                      {"exploration_topic", claim},
                                      {"suspended_extraction", extraction}});
  const std::string opening = prompts::claim_opening.fill({{"claim", claim}});
  console::line("\n[PHASE 2.5]: Entering epistemic analysis.\n[PHASE 2.5]: Topic: \"{}\"", claim);
  console::line("\nEpistemic Explorer > {}", opening);
  conversation.context_buffer.push_back("Explorer: " + opening);
}

}  // namespace

GateOutcome ground_premise(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  const std::string detected = json::text(turn.extraction, "epistemic_premise");
  std::string claim = text::or_else(detected, json::text(state, "manual_epistemic_claim"));
  // Leaves before the flag below is set, so a turn without a claim does not use up the single
  // stop.
  if (claim.empty() || json::truthy(state, "epistemic_grounding_done")) return GateOutcome::PASS;
  // Marked done before the person is asked anything, so no answer, not even a cancelled one,
  // brings the menu back while the flag stands.
  state.update({{"manual_epistemic_claim", ""}, {"epistemic_grounding_done", true}});

  if (_claim_is_weak(claim)) claim = reformulated(claim, conversation.full_context);
  console::line(
      prompts::premise_menu.fill({{"source", detected.empty() ? "MANUALLY FLAGGED" : "DETECTED"}, {"claim", claim}}));
  // An empty line is a valid answer to this menu and means proceed, so input left over from before
  // must not reach it.
  set_aside_typed_ahead();
  const std::string choice = console::ask_choice(">>> ", {"", "R", "S", "T", "P"}, "  Say R, S, T or P.");
  if (choice == "T") {
    open_exploration(conversation, turn.extraction, claim);
    return GateOutcome::END_TURN;
  }
  if (choice == "R") {
    revise(state, turn.extraction);
  } else if (choice == "S") {
    look_up(conversation, claim);
  } else {
    console::line("[PHASE 2.5]: Proceeding with premise as stated.");
  }
  return GateOutcome::PASS;
}

}  // namespace orrivane
