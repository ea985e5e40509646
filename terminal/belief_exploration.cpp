/*
 * Runs a Socratic exploration across turns, with its progress kept in `dialogue_state`.
 * `control_exploration` must see a line first: it settles a pending wrap-up question, looks for an
 * exit, the depth limit or a decision, and counts the turn. `explore_belief` then opens an
 * exploration if none is under way and answers with research or a dialogue move. A proposed norm
 * that the person accepts is tested, scored and perhaps welded to the graph, which closes the
 * exploration.
 */
#include "terminal/belief_exploration.h"

#include <algorithm>

#include "engine/audit/charitable_weld.h"
#include "engine/audit/promotion.h"
#include "engine/core/field_of_force.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/proximity.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/phrases.h"
#include "engine/socratic/research.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"
#include "terminal/epistemic_move.h"
#include "terminal/input.h"

namespace orrivane {
namespace {

constexpr std::array UNAMBIGUOUS_EXIT_SIGNALS{"thank you", "that's all"};
constexpr std::array AMBIGUOUS_EXIT_SIGNALS{"exit", "stop", "enough", "thanks", "done"};
/// Whole words: "Evidence should inform belief" and "Which shoulder…" ask for no decision.
const PhraseList COMMITTAL_SIGNALS{"should i", "how should i decide", "help me decide", "which should"};
constexpr std::size_t SHORT_INPUT = 30;

bool grounds_a_maxim(const Json& state) { return json::text(state, "epistemic_context") == "moral_grounding"; }

bool signals_exit(std::string_view lowered) {
  return text::contains_any(lowered, UNAMBIGUOUS_EXIT_SIGNALS) ||
         (text::length(lowered) <= SHORT_INPUT && text::contains_any(lowered, AMBIGUOUS_EXIT_SIGNALS));
}

void ask_wrap_up_question(const Json& state) {
  console::line(grounds_a_maxim(state)
                    ? "\nEpistemic Explorer > It sounds like you may want to wrap up. Shall I distill what we've found "
                      "and return to the moral evaluation, or would you like to keep going?"
                    : "\nEpistemic Explorer > It sounds like you may want to wrap up our exploration. Shall I distill "
                      "what we've found into the graph, or would you like to keep going?");
}

GateOutcome ask_to_wrap_up(Json& state) {
  console::line("[EXPLORATION EXIT?]: Exit signal detected — confirming with user");
  // Makes `control_exploration` read the next line as the answer to this question.
  state["pending_epistemic_exit"] = true;
  ask_wrap_up_question(state);
  return GateOutcome::END_TURN;
}

// Ends the turn whatever comes of the promotion, so the line that led here gets no exploratory
// reply.
GateOutcome wrap_up(Conversation& conversation) {
  conversation.dialogue_state.update({{"in_epistemic_exploration", false}, {"exploration_depth", 0}});
  attempt_metabolic_promotion(conversation.driver, conversation.context_buffer, conversation.dialogue_state,
                              conversation.fen_embeddings, conversation.member());
  return GateOutcome::END_TURN;
}

// Depth starts at 1 because `control_exploration` let this first line pass without counting it.
void start_exploration(Json& state, const Turn& turn) {
  const std::string topic = turn.gate_facts ? turn.gate_facts->human_category : "theoretical inquiry";
  state.update({{"in_epistemic_exploration", true}, {"exploration_depth", 1}, {"exploration_topic", topic}});
  console::line("\n[EPISTEMIC EXPLORER ENGAGED]: Topic = {}\n  Depth: 1/{}", topic,
                json::integer(state, "exploration_max_depth"));
}

// Empty until two turns or fewer remain: with a limit of 10, depth 7 leaves 3 and adds nothing,
// while depth 8 leaves 2 and adds the note.
std::string depth_warning(const Json& state) {
  const std::int64_t remaining =
      json::integer(state, "exploration_max_depth") - json::integer(state, "exploration_depth");
  if (remaining > 2) return "";
  if (grounds_a_maxim(state))
    return fmt::format("\n\n(Note: {} turns remaining before returning to moral evaluation)", remaining);
  return fmt::format("\n\n(Note: Approaching exploration limit — {} turns remaining before cooldown)", remaining);
}

bool accepts_norm(std::string_view norm) {
  console::line("\n┌─ EPISTEMIC NORM PROPOSED {:─<36}\n│  \"{}\"\n│", "", norm);
  console::line("│  (Y) Accept — proceed to universalization test\n│  (N) Revise — continue the dialogue\n└{:─<59}",
                "");
  return ask_yes(">>> ");
}

void offer_weld(Conversation& conversation, const std::string& norm, const std::string& topic) {
  for (const Proximity& nearest : get_proximity_ranking(norm, conversation.fen_embeddings, 1)) {
    console::line("  Nearest anchor: {}\n", end_with_kind(nearest.id));
  }
  if (!ask_yes("  Weld this norm to the manifold? (y/n): ")) {
    console::line("[NOTED]: The norm remains in the Socratic record only.");
    return;
  }
  // The node is named after the first six words of the topic, or of the norm when no topic is
  // stored: "whether moral knowledge is possible without shared experience" becomes "whether moral
  // knowledge is possible without". The full norm goes into the description.
  const std::string name = text::or_else(json::text(conversation.dialogue_state, "exploration_topic"), norm);
  const WeldRequest request{.entity = text::join(lists::first(text::words(name), 6), " "),
                            .category = "Epistemic: " + topic,
                            .description = norm,
                            .contributor = conversation.member()};
  const WeldResult weld =
      create_project_with_charitable_weld(conversation.driver, request, conversation.fen_embeddings);
  if (weld.success) {
    // A new node changes the graph, so the geometry is worked out again, but not after a failed or
    // cancelled weld.
    recalculate_holarchic_geometry(conversation.driver);
    console::line("\n[PROMOTION COMPLETE]: This norm is now part of your Kingdom of Ends.");
  } else if (!weld.cancelled) {
    console::line("[PROMOTION ABORTED]: Weld failed.");
  }
}

// Tests the norm in two stages: the phase 3 dialogue test has to produce a finding, then the
// norm's impact on the ends is reduced to one incoherence score. A score below `IE_VETO_LIMIT`
// earns the offer to weld; one equal to it is refused.
void judge_norm(Conversation& conversation, const std::string& norm) {
  const std::string topic = explored_topic(conversation.dialogue_state);
  const EpistemicTestResult test = extract_phase_3_epistemic(conversation.full_context, norm, topic);
  console::line("\n{}", test.voice_response);
  // Without a finding there is nothing to judge: the exploration goes on, and the norm can be tested again.
  if (!test.ran) return;
  conversation.context_buffer.push_back("Explorer: " + test.voice_response);

  console::line("\n[TIMER]: Starting epistemic IE physics calculation...");
  const ImpactMap impact = calculate_teleological_impact(norm, conversation.fen_embeddings);
  const double ie_score = compute_executive_incoherence(impact, &conversation.driver).score;
  console::line("\n{0:=<60}\n  [EPISTEMIC VERDICT]\n  Norm:      \"{1}\"\n  Coherence: {2}\n{0:=<60}", "", norm,
                coherence_label(ie_score));
  if (ie_score < IE_VETO_LIMIT) {
    offer_weld(conversation, norm, topic);
  } else {
    console::line("  This norm introduces significant tension and cannot be welded in its current form.");
    console::line("  Consider revising through further exploration.");
  }
  // Reached after either verdict, and also when the weld was declined, cancelled or failed: once a
  // norm has been judged, the exploration is over.
  conversation.dialogue_state.update(
      {{"in_epistemic_exploration", false}, {"exploration_depth", 0}, {"epistemic_candidate_norm", ""}});
}

}  // namespace

GateOutcome control_exploration(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "in_epistemic_exploration")) return GateOutcome::PASS;
  if (json::truthy(state, "pending_epistemic_exit")) {
    // "Distill it" wraps up; a cancel leaves the question and the exploration as they are; "keep going", and any other
    // line, goes on with the exploration, which reads it.
    state["pending_epistemic_exit"] = false;
    const Said answer = hear(turn.user_input, AnswerGate::WRAP_UP).is;
    if (answer == Said::CONSENT) {
      console::line("[EXPLORATION EXIT]: Confirmed by user");
      return wrap_up(conversation);
    }
    if (answer == Said::CANCEL) {
      console::line("[EXPLORATION]: Nothing distilled. The exploration goes on with your next line.");
      return GateOutcome::END_TURN;
    }
    console::line("[EXPLORATION RESUMED]: Continuing exploration");
    // Turns off the exit and depth checks below for this line. Without it, "no, don't stop" is
    // short, contains "stop" and would bring the same question back.
    turn.answered = true;
  }

  const std::string lowered = text::lower(turn.user_input);
  // A line that has just declined the wrap-up does not ask for it again.
  if (!turn.answered && signals_exit(lowered)) return ask_to_wrap_up(state);
  // With a limit of 10, the opening line is depth 1 and the tenth exchange brings it to 10; the
  // line after that wraps up. This check precedes the search for a decision, so at the limit even
  // "should I…" wraps up, unless the line has just answered the wrap-up question.
  const std::int64_t depth = json::integer(state, "exploration_depth");
  const std::int64_t max_depth = json::integer(state, "exploration_max_depth");
  // A line that has just declined the wrap-up is explored, not wrapped up at once.
  if (depth >= max_depth && !turn.answered) {
    console::line("[EXPLORATION DECAY]: Max depth ({}) reached - cooling down", max_depth);
    return wrap_up(conversation);
  }

  if (COMMITTAL_SIGNALS.found_in(lowered)) {
    // Leaves without `wrap_up`, so nothing is promoted here. The flags hand the conversation to
    // maxim discovery, and the passing turn lets this same line be handled there.
    state.update({{"in_epistemic_exploration", false}, {"in_maxim_discovery", true}});
    console::line("[EXPLORATION ESCALATION]: Detected commitment threshold");
    console::line("\n[CLASSIFICATION]: EPISTEMIC (COMMITTAL) (confidence: 0.90)");
    console::line("  Reasoning: Escalation from exploration to commitment decision");
  } else {
    // Counted before there is a reply; `explore_belief` takes it back if none comes.
    state["exploration_depth"] = depth + 1;
    console::line("[EXPLORATION CONTINUED]: Depth {}/{}", depth + 1, max_depth);
  }
  return GateOutcome::PASS;
}

GateOutcome explore_belief(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::EPISTEMIC || turn.epistemic_tier != EpistemicTier::EXPLORATORY)
    return GateOutcome::PASS;
  Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "in_epistemic_exploration")) start_exploration(state, turn);
  console::line("[EXPLORER MODE]: Socratic dialogue with read-only graph access...");

  // Empty both when no research was asked for and when the synthesis gave nothing; either way the
  // ordinary dialogue answers instead. A result takes the place of the reply, and the context
  // buffer keeps it for later exchanges.
  if (const auto research =
          has_research_intent(turn.user_input) ? run_research_synthesis(turn.user_input) : std::nullopt) {
    console::line("\n[RESEARCH CONTEXT — reference this in the dialogue]\n{0:-<40}\n{1}\n{0:-<40}", "", *research);
    conversation.context_buffer.push_back("[RESEARCH CONTEXT]\n" + *research);
    return GateOutcome::END_TURN;
  }

  const EpistemicMove next = next_epistemic_move(conversation, turn);
  if (next.voice_response.empty()) {
    // The turn was counted as it began; one that got no reply is not.
    state["exploration_depth"] = std::max<std::int64_t>(0, json::integer(state, "exploration_depth") - 1);
    console::line(
        "\n[EXPLORER]: No reply came from the model just now. What you wrote is kept: go on, or say that you are "
        "done.\n");
    return GateOutcome::END_TURN;
  }
  console::line("[{1}]\n\n{0:-<40}\nEpistemic Explorer > {2}{3}\n{0:-<40}", "", next.move, next.voice_response,
                depth_warning(state));
  conversation.context_buffer.push_back(fmt::format("Explorer: [{}] {}", next.move, next.voice_response));
  if (next.move == DialogueMove::PROPOSE && !next.epistemic_norm.empty()) {
    // Stored before the question, so a norm sent back for revision stays on record while the
    // exploration continues; `judge_norm` clears it after a verdict.
    state["epistemic_candidate_norm"] = next.epistemic_norm;
    if (accepts_norm(next.epistemic_norm)) judge_norm(conversation, next.epistemic_norm);
  }
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
