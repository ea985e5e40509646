/*
 * Builds one prompt for a turn of the conversation and returns what the model says to it.
 * `take_turn` does the work for both explorers, and an `Explorer` record supplies what differs:
 * prompts, wording, pacing and fallback. The two `*_reply` functions hand on an empty optional
 * when no question came, and the two `run_*` functions put the record's fixed question in its
 * place. The conversation comes in through the arguments, so the caller has to pass the whole
 * history and the right turn count each time.
 */
#include "engine/graph_building/explorer.h"

#include "engine/core/prompt_blocks.h"
#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// What sets the two explorers apart.
struct Explorer {
  const Prompt& prompt;
  const Prompt& opening;
  // Stands in for an empty name, both in the prompt and in the heading of the existing nodes.
  std::string_view nameless;
  std::string_view graph_of;              ///< Follows the name in the heading of the existing nodes.
  std::array<std::string_view, 3> modes;  ///< By DepthMode.
  // Gives the instruction on depth for this turn. From `conclude_from` on it presses for a close,
  // once the explorer's own minimum of turns is past.
  std::string (*pace)(int turn, int conclude_from);
  std::string_view fallback;
  std::string_view error_tag;
};

std::string conclude_now(int turn, std::string_view who) {
  return fmt::format(
      "Turn {}. Conversation is sufficiently deep. If a theme has recurred, the {} has said what they need to say. "
      "Conclude now: brief closing statement, then emit [NARRATIVE_COMPLETE].",
      turn, who);
}

std::string conclude_if_clear(int turn, std::string_view picture) {
  return fmt::format(
      "Turn {}. If you have a clear picture {}, conclude and emit [NARRATIVE_COMPLETE]. Do not re-probe themes already "
      "covered.",
      turn, picture);
}

// The minimum is tested first, so `conclude_from` has no effect before turn 5. When it is 8, turns
// 0 to 4 forbid a close, 5 to 7 allow one and 8 onwards ask for it.
std::string personal_pace(int turn, int conclude_from) {
  if (turn < 5)
    return fmt::format("DEPTH: Turn {} of 5 minimum. Do NOT emit [NARRATIVE_COMPLETE] before turn 5.", turn);
  if (turn >= conclude_from) return "DEPTH: " + conclude_now(turn, "person");
  return "DEPTH: " + conclude_if_clear(turn, "across the dimensions");
}

// Two stages precede any close: turns 0 to 3 stay with the organization, and turns 4 and 5 turn to
// the role. `conclude_from` counts only from turn 6, so when it is 8, turns 6 and 7 leave the
// close to the model's judgement.
std::string org_pace(int turn, int conclude_from) {
  if (turn < 4) {
    return fmt::format(
        "STAGE 1 — ORGANIZATION (Turn {} of 3 minimum). Focus on what the organization does, its mission, and its "
        "structure. Do NOT move to the participant’s role-based commitments yet. Do NOT emit [NARRATIVE_COMPLETE].",
        turn);
  }
  if (turn < 6) {
    return fmt::format(
        "STAGE 2 — ROLE AND COMMITMENTS (Turn {}). You have a picture of the organization. Now surface the "
        "participant’s role within it and the commitments that role entails. Do NOT emit [NARRATIVE_COMPLETE] before "
        "turn 6.",
        turn);
  }
  if (turn >= conclude_from) return conclude_now(turn, "participant");
  return conclude_if_clear(
      turn, "of the organization and the participant’s role-based commitments across the relevant domains");
}

// The order of `modes` has to follow `DepthMode`, because `mode_block` uses the enum's value as
// the index.
constexpr Explorer PERSONAL{
    .prompt = prompts::explorer_turn,
    .opening = prompts::explorer_opening,
    .nameless = "the person",
    .graph_of = "'S GRAPH",
    .modes = {"SESSION MODE: Quick. Move through topics briskly. Accept answers at face value unless something is "
              "genuinely unclear. One follow-up per topic at most. Breadth over depth — touch the most relevant "
              "dimensions and move toward conclusion.",
              "SESSION MODE: Standard. One focused follow-up per topic. Move on once a theme is clear — do not circle "
              "back. Balance breadth and depth; conclude when you have a coherent picture.",
              "SESSION MODE: Deep. Follow threads further before pivoting. When the person makes a philosophical, "
              "cultural, or normative statement, let it open up before moving on. Fewer topics covered more fully is "
              "better than many touched lightly. Depth over breadth."},
    .pace = personal_pace,
    .fallback = "Tell me about the situation you’re bringing to this system.",
    .error_tag = "[EXPLORER ERROR]: ",
};

constexpr Explorer ORGANISATIONAL{
    .prompt = prompts::org_explorer_turn,
    .opening = prompts::org_opening,
    .nameless = "the participant",
    .graph_of = "’S SECTION OF THE GRAPH",
    .modes = {"SESSION MODE: Quick. Move through topics briskly. Accept answers at face value unless genuinely "
              "unclear. One follow-up per topic at most. Breadth over depth.",
              "SESSION MODE: Standard. One focused follow-up per topic. Move on once a theme is clear. Balance breadth "
              "and depth.",
              "SESSION MODE: Deep. Follow threads further before pivoting. When the participant makes a normative or "
              "institutional statement, let it open up before moving on. Depth over breadth."},
    .pace = org_pace,
    .fallback = ORG_FALLBACK_QUESTION,
    .error_tag = "[ORG EXPLORER ERROR]: ",
};

// `at` throws for a mode beyond the three texts, so a new `DepthMode` needs a text in both
// explorers.
std::string mode_block(const Explorer& explorer, std::optional<DepthMode> mode) {
  return mode ? fmt::format("\n{}\n", explorer.modes.at(static_cast<std::size_t>(*mode))) : "";
}

std::optional<std::string> take_turn(const Explorer& explorer, std::string_view user_input, const Transcript& history,
                                     int turn, const ExplorerOptions& options) {
  // The history decides what counts as the opening, not `turn`: the opening instructions and the
  // existing nodes go in only while it is empty.
  const bool opening = history.empty();
  const std::string name = text::or_else(options.name, explorer.nameless);
  // `graph_of` brings its own possessive, so "Ana" becomes "Ana'S GRAPH", which
  // `existing_nodes_block` then puts in capitals.
  const std::string owner = fmt::format("{}{}", name, explorer.graph_of);
  // Filled first, because the finished text goes into the explorer's own prompt as a single value.
  const std::string conversation = prompts::explorer_conversation.fill({
      {"transcript", opening ? "(Starting — no conversation yet.)" : transcript_text(history)},
      {"message", text::or_else(user_input, "(None yet.)")},
      {"opening", opening ? explorer.opening.fill() : ""},
      {"closing", prompts::ask_one_question.fill()},
  });
  // The pace asks for a close one exchange before the caller's limit: an `e1_limit` of 12 gives
  // 11. A limit of 5 or less, 0 included, gives 8.
  const std::string prompt = explorer.prompt.fill({
      {"register", CCL_REGISTER},
      {"name", name},
      {"existing", opening ? existing_nodes_block(options.existing_nodes, owner) : ""},
      {"mode", mode_block(explorer, options.depth_mode)},
      {"pillars", PILLAR_GUIDE},
      {"pace", explorer.pace(turn, options.e1_limit > 5 ? options.e1_limit - 1 : 8)},
      {"conversation", conversation},
  });
  return spoken(explorer.error_tag, prompt, {.max_tokens = 600, .temperature = 0.6, .thinking = Thinking::LOW});
}

}  // namespace

std::string run_explorer_turn(std::string_view user_input, const Transcript& narrative_history, int seeding_depth,
                              const ExplorerOptions& options) {
  return explorer_reply(user_input, narrative_history, seeding_depth, options)
      .value_or(said_in_place({"question", PERSONAL.fallback}));
}

std::optional<std::string> explorer_reply(std::string_view user_input, const Transcript& narrative_history,
                                          int seeding_depth, const ExplorerOptions& options) {
  return take_turn(PERSONAL, user_input, narrative_history, seeding_depth, options);
}

std::string run_org_explorer_turn(std::string_view user_input, const Transcript& narrative_history, int seeding_depth,
                                  const ExplorerOptions& options) {
  return org_explorer_reply(user_input, narrative_history, seeding_depth, options)
      .value_or(said_in_place({"question", ORGANISATIONAL.fallback}));
}

std::optional<std::string> org_explorer_reply(std::string_view user_input, const Transcript& narrative_history,
                                              int seeding_depth, const ExplorerOptions& options) {
  return take_turn(ORGANISATIONAL, user_input, narrative_history, seeding_depth, options);
}

}  // namespace orrivane
