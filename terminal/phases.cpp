#include "terminal/phases.h"

#include "engine/briefs/personal_brief.h"
#include "engine/briefs/situation_brief.h"
#include "engine/core/track_notes.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/untested.h"
#include "engine/dialogue/waiting.h"
#include "engine/organisation/graph_summaries.h"
#include "engine/organisation/precedents.h"
#include "engine/organisation/readiness.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_2.h"
#include "engine/socratic/phase_2_turn.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/self_defense.h"
#include "inference/authorization.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"
#include "terminal/premise_grounding.h"
#include "terminal/reply_frame.h"

namespace orrivane {
namespace {

const char* what_is_tested(const Conversation& conversation) {
  return conversation.is_organisation() ? "rule" : "maxim";
}

/// The maxim or rule whose test came to no verdict; empty when none waits.
std::string untested_candidate(const Conversation& conversation) {
  return candidate_at(conversation.dialogue_state, Awaiting::RATING_AGAIN).value_or("");
}

/// Nothing is rated; the kept maxim stays as it was, and the person hears again what failed in its test.
void ask_back(Conversation& conversation) {
  const std::string kept = untested_candidate(conversation);
  // What failed was said at the rating that never came; of a narrative that failed, the question says what waits.
  if (untested_extraction(conversation.dialogue_state).empty())
    return reply_in_frame(conversation, ask_test_again(kept, conversation.orrivane_mode));
  reply_in_frame(conversation, fmt::format("The {} on the table is “{}”. {}", what_is_tested(conversation), kept,
                                           conversation.untested_told));
}

/// A cancel lets the maxim or rule that was never rated go: nothing waits to be rated, and nothing was.
void let_go_unrated(Conversation& conversation) {
  const std::string kept = untested_candidate(conversation);
  reply_as_engine(conversation, let_go_untested(conversation.dialogue_state, kept, conversation.orrivane_mode));
}

/// The line is offered as the maxim or rule on the table, to be confirmed as a first statement is; the one that could
/// not be rated is let go.
void offer_restated(Conversation& conversation, const std::string& line) {
  const std::string reply =
      restate_untested(conversation.dialogue_state, line, untested_candidate(conversation), conversation.orrivane_mode);
  if (conversation.is_organisation()) return reply_as_engine(conversation, reply);
  console::line("[PHASE 2]: Candidate proposed — awaiting ratification.");
  reply_in_frame(conversation, reply);
}

GateOutcome affirm_maxim(Conversation& conversation, const Turn& turn) {
  console::line("\n[MAXIM CONFIRMED]: '{}'", json::text(turn.extraction, "formal_maxim"));
  conversation.dialogue_state["affirmed"] = true;
  return GateOutcome::PASS;
}

void show_argument_audit(Conversation& conversation, std::string_view audit) {
  const std::optional<std::string> found = audit_finding(audit);
  if (!found) return;
  const std::string& findings = *found;
  console::line("\n{0:─<60}\nArgument Audit >\n{1}\n{0:─<60}\n", "", findings);
  conversation.context_buffer.push_back("Argument Audit > " + findings);
}

std::string personal_brief_of(Conversation& conversation) {
  if (!conversation.personal_brief) {
    conversation.personal_brief = conversation.contributor_tag.empty()
                                      ? generate_personal_brief(&conversation.driver)
                                      : generate_persona_brief(&conversation.driver, conversation.contributor_tag);
  }
  return conversation.personal_brief.value_or("");
}

std::string situation_brief_of(Conversation& conversation) {
  return generate_graph_situation_brief(&conversation.driver, conversation.orrivane_mode).value_or("");
}

/// Fills the slots that the graph can answer for. False, and says what is missing, while nobody else has an end in it.
bool prepare_rule(Conversation& conversation) {
  const OrgGraphAudit audit = audit_org_graph_completeness(conversation.driver, conversation.contributor_tag);
  if (audit.other_agents.empty()) {
    const auto missing = lists::map(audit.missing, [](const std::string& item) { return "  • " + item; });
    reply_as_engine(conversation,
                    fmt::format("The graph is not yet ready to run this dialogue.\n\n{}\n\nYou can add the missing "
                                "information via the Explorer (type ‘/explore’) or directly in the graph screen.",
                                text::join(missing, "\n")));
    return false;
  }
  fill_known_slots(conversation, audit.other_agents);
  return true;
}

Json run_phase_1(Conversation& conversation, const Turn& turn) {
  return open_moral_dialogue(conversation.full_context, turn.user_input,
                             {.orrivane_mode = conversation.orrivane_mode,
                              .gate_facts = turn.gate_facts,
                              .personal_brief = personal_brief_of(conversation),
                              .situation_brief = situation_brief_of(conversation)});
}

Json run_phase_2(Conversation& conversation, const Turn& turn) {
  Json& state = conversation.dialogue_state;
  Json slots = json::object(state, "org_slots");
  Phase2Options options{.orrivane_mode = conversation.orrivane_mode,
                        .search_context = conversation.search_context,
                        .situation_brief = situation_brief_of(conversation),
                        .personal_brief = personal_brief_of(conversation)};
  options.line_answered = turn.answered;
  options.on_the_table = on_the_table(state);
  if (conversation.is_organisation()) {
    options.org_slots = &slots;
    options.org_precedents = load_org_precedents(PersonName::read(text::or_else(conversation.contributor_tag, "org")));
    options.org_graph_brief = generate_org_graph_briefing(&conversation.driver);
  }
  Json result =
      extract_phase_2_moral_analysis(conversation.full_context, turn.user_input, state["stored_data"], options);
  if (conversation.is_organisation()) state["org_slots"] = slots;

  std::string voice = json::text(result, "voice_response");
  if (json::integer(state, "depth") == 0) voice += _track_mismatch_note(turn.user_input, conversation.orrivane_mode);
  if (const std::string note = text::strip(json::text(result, "provisional_note")); !note.empty()) {
    voice += "\n\n[GRAPH NOTE]: " + note;
  }
  result["voice_response"] = voice;
  return result;
}

/// A test of the maxim that the model never answered: what it says is a notice, no line of the conversation.
bool test_went_unanswered(const Json& result) {
  return !json::truthy(result, "maxim_complete") && json::text(result, "llm_verdict") == "UNKNOWN";
}

/// Phase 2 ends only on a real maxim that the person has ratified.
void require_ratification(Json& result) {
  if (json::truthy(result, "maxim_implied") && is_real_maxim(json::text(result, "formal_maxim"))) return;
  result["phase_complete"] = false;
  if (analyst_failed(result)) return;  // no analysis came back: nothing was proposed, and nothing went on
  console::line(json::truthy(result, "candidate_maxim") ? "[PHASE 2]: Candidate proposed — awaiting ratification."
                                                        : "[PHASE 2]: Continuing dialectic — no candidate yet.");
}

/// What a Phase 2 turn whose analysis never came back says in the engine's stead: the dialogue stands where it was.
std::string unanalysed(const Json& state) {
  const std::string candidate = on_the_table(state).candidate;
  std::string said =
      "No analysis came back from the model just now, so the dialogue did not move on; what you wrote stays in the "
      "conversation.";
  // A yes tests only a candidate that may be ratified; to any other, it is a line for the analyst.
  if (!is_real_maxim(candidate) || !may_be_ratified(candidate)) return said + " Say it again, or go on.";
  return fmt::format("{} The candidate still stands: \"{}\". Say yes to test it, or tell me what to change.", said,
                     candidate);
}

void show_phase_reply(Conversation& conversation, const Json& result) {
  if (json::truthy(result, "move")) console::line("[{}]", json::text(result, "move"));
  reply_in_frame(conversation, json::text(result, "voice_response", "I need to understand this better."));

  const Json& premises = json::list(json::at(conversation.dialogue_state, "stored_data"), "settled_premises");
  if (!json::truthy(conversation.dialogue_state, "show_premises") || premises.empty()) return;
  console::line("\n  Settled so far:");
  for (const Json& premise : premises) console::line("    · {}", json::plain_text(premise));
}

GateOutcome run_phase(Conversation& conversation, Turn& turn, int phase);

GateOutcome advance(Conversation& conversation, Turn& turn, int phase) {
  Json& state = conversation.dialogue_state;
  Json& result = turn.extraction;
  merge_phase_result(state, result);
  put_phase_offer(state, result, phase);
  if (phase == 2) require_ratification(result);

  const bool maxim_complete = json::truthy(result, "maxim_complete");
  // A turn that the model never answered is not one more step of the dialogue, and what it says of that is no line of
  // the conversation.
  if (analyst_failed(result) || test_went_unanswered(result)) {
    show_in_frame(phase == 2 && analyst_failed(result)
                      ? unanalysed(state)
                      : json::text(result, "voice_response", "No reply came from the model just now."));
    return GateOutcome::END_TURN;
  }
  if (!json::truthy(result, "phase_complete")) {
    stay_in_phase(state);
  } else if (!maxim_complete) {
    enter_phase(state, phase + 1);
  }
  if (maxim_complete) return affirm_maxim(conversation, turn);
  show_phase_reply(conversation, result);
  // A ratified candidate is tested in the same turn: the reply has just said so.
  if (phase == 2 && json::truthy(result, "phase_complete")) return run_phase(conversation, turn, 3);
  return GateOutcome::END_TURN;
}

GateOutcome run_phase(Conversation& conversation, Turn& turn, int phase) {
  switch (phase) {
    case 1:
      if (conversation.is_organisation() && !prepare_rule(conversation)) {
        // No dialogue began: the next line is heard afresh, not held in the moral phases.
        conversation.dialogue_state["in_maxim_discovery"] = false;
        return GateOutcome::END_TURN;
      }
      turn.extraction = run_phase_1(conversation, turn);
      break;
    case 2:
      turn.extraction = run_phase_2(conversation, turn);
      if (ground_premise(conversation, turn) == GateOutcome::END_TURN) return GateOutcome::END_TURN;
      break;
    case 3:
      turn.extraction = extract_phase_3_verification(conversation.full_context,
                                                     json::object(conversation.dialogue_state, "stored_data"),
                                                     {.orrivane_mode = conversation.orrivane_mode});
      break;
    default:
      console::line("[PHASE RESET]: Phase counter was {} — resetting dialogue.", phase);
      restart_for_track_switch(conversation.dialogue_state);
      reply_in_frame(conversation,
                     "The dialogue has completed. Would you like to examine a new maxim, or refine the one we tested?");
      return GateOutcome::END_TURN;
  }
  return advance(conversation, turn, phase);
}

}  // namespace

Phase1OpeningResult open_moral_dialogue(std::string_view full_context, std::string_view user_input,
                                        const Phase1Options& options) {
  Phase1OpeningResult result = extract_phase_1_moral_opening(full_context, user_input, options);
  // Only a refusal leaves the opening incomplete, and then its reply is the reason.
  if (!json::truthy(result, "phase_complete")) throw UnpaidCall{json::text(result, "voice_response")};
  return result;
}

void fill_known_slots(Conversation& conversation, const std::vector<std::string>& other_agents) {
  const std::string& proposer = conversation.contributor_tag;
  Json& slots = conversation.dialogue_state["org_slots"];
  if (!json::truthy(slots, "role") && !proposer.empty()) slots["role"] = proposer;
  if (!json::truthy(slots, "affected")) slots["affected"] = other_agents;
}

GateOutcome resume_moral_evaluation(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "pending_moral_resume")) return GateOutcome::PASS;
  state["pending_moral_resume"] = false;

  const Json& grounding = json::object(state, "epistemic_grounding_result");
  console::line("\n── RETURNING TO MORAL EVALUATION {:─<28}", "");
  if (!grounding.empty()) {
    console::line("  Epistemic maxim: \"{}\"", json::text(grounding, "epistemic_maxim", "unresolved"));
    console::line("  Coherence: {}", json::text(grounding, "ie_label", "unknown"));
  }
  console::line("  Running Categorical Imperative test...\n{:─<57}\n", "");

  const Json& suspended = json::object(state, "suspended_extraction");
  Json analysis = json::object(state, "stored_data");
  const std::string maxim =
      text::or_else(json::text(suspended, "candidate_maxim"), json::text(analysis, "formal_maxim"));
  analysis.update(suspended);
  analysis.update({{"formal_maxim", maxim}, {"epistemic_grounding", grounding}});
  turn.extraction =
      extract_phase_3_verification(conversation.full_context, analysis, {.orrivane_mode = conversation.orrivane_mode});

  if (json::truthy(turn.extraction, "maxim_complete")) return affirm_maxim(conversation, turn);
  const std::string probe = json::text(turn.extraction, "voice_response", "I need your confirmation to proceed.");
  if (test_went_unanswered(turn.extraction)) {
    show_in_frame(probe);
  } else {
    reply_in_frame(conversation, probe);
  }
  return GateOutcome::END_TURN;
}

GateOutcome confirm_rule(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  const std::string rule = candidate_at(state, Awaiting::RULE_CONFIRMATION).value_or("");
  if (!conversation.is_organisation() || rule.empty()) return GateOutcome::PASS;
  // Only consent confirms it. A bare no is asked what to adjust, and a cancel lets it go; every other line is the
  // adjustment, which the dialogue reads and whose rule it then proposes, to be confirmed in turn. That line answered
  // this question: no other gate of the turn hears it.
  const Said answer = turn.answered ? Said::MODELS_TURN : hear(turn.user_input, AnswerGate::PROPOSED_RULE).is;
  if (answer == Said::CANCEL) {
    // Nothing of the rule is left on the table for a later yes.
    let_go_waiting(state);
    reply_as_engine(conversation, let_go_rule_reply(rule));
    return GateOutcome::END_TURN;
  }
  if (answer != Said::CONSENT) {
    close_rule_confirmation(state);
    state["affirmed"] = false;
    if (answer != Said::REFUSAL) {
      turn.answered = true;
      return GateOutcome::PASS;
    }
    reply_as_engine(conversation, fmt::format("The proposed rule is: “{}”\n\nWhat adjustment would you like to make?",
                                              text::shorten(rule, 120, "…")));
    return GateOutcome::END_TURN;
  }
  close_rule_confirmation(state);
  turn.argument_audit = _audit_rule_argument(rule, conversation.full_context);
  show_argument_audit(conversation, turn.argument_audit);
  constexpr auto CONFIRMED = "Confirmed. Running rights analysis…";
  reply_as_engine(conversation, CONFIRMED);
  turn.extraction = {{"candidate_maxim", rule}, {"formal_maxim", rule},   {"maxim_complete", true},
                     {"is_affirmed", true},     {"phase_complete", true}, {"voice_response", CONFIRMED},
                     {"latent_end", rule},      {"move", "CONFIRM"},      {"depth", json::integer(state, "depth")}};
  state["affirmed"] = true;
  return GateOutcome::PASS;
}

GateOutcome socratic_phases(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  const Json kept = untested_extraction(state);
  const bool untested = candidate_at(state, Awaiting::RATING_AGAIN).has_value() && (!kept.empty() || !turn.answered);
  if (untested && !json::truthy(turn.extraction, "maxim_complete")) {
    // Consent tests it again: a rating that never came with the extraction kept, a narrative that failed anew. A
    // wording of one's own is shown back to be tested in its place, confirmed as a first statement is; a no, a line
    // that asks, or one that says nothing of its own ("hmm", "Let me think.") hears the question again.
    const Said answer = hear(turn.user_input, AnswerGate::TEST_AGAIN).is;
    if (answer == Said::CONSENT) {
      if (!kept.empty()) turn.extraction = kept;
      state["affirmed"] = !kept.empty();
    } else if (answer == Said::CANCEL) {
      let_go_unrated(conversation);
      return GateOutcome::END_TURN;
    } else if (answer != Said::SHOWN_BACK) {
      ask_back(conversation);
      return GateOutcome::END_TURN;
    } else {
      offer_restated(conversation, turn.user_input);
      return GateOutcome::END_TURN;
    }
  }
  // A flag left by a turn that broke off affirms nothing: there would be no maxim to test.
  if (json::truthy(state, "affirmed") && json::truthy(turn.extraction, "maxim_complete")) return GateOutcome::PASS;
  state.update({{"affirmed", false}, {"in_maxim_discovery", true}});

  if (const auto let_go =
          turn.answered ? std::nullopt : cancel_untested(state, turn.user_input, conversation.orrivane_mode)) {
    reply_as_engine(conversation, *let_go);
    return GateOutcome::END_TURN;
  }
  const int phase = phase_for_line(state, turn.user_input, turn.answered);
  console::line("\n[SYSTEM]: Routing to Phase {} (Depth: {}){}...", phase, json::integer(state, "depth"),
                turn.tier_label());
  GateOutcome outcome = GateOutcome::END_TURN;
  guarded("[ROUTING ERROR]: ", [&] { outcome = run_phase(conversation, turn, phase); });
  return outcome;
}

}  // namespace orrivane
