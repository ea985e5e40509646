/*
 * Takes a finished virtue test through explanation, counsel, commentary and an offer to record its
 * impact, and then asks whether to discuss it. The person may have the verdict looked at again on
 * the way; the explanation, the counsel and the offer to record use the tested verdict, while the
 * invitation and the dialogue use the reviewed one. Accepting clears the old context, stores the
 * maxim in a new situation and passes the turn on.
 */
#include "terminal/test_follow_up.h"

#include "engine/core/gateway.h"
#include "engine/dialogue/counsel.h"
#include "engine/dialogue/progress.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/path_b.h"
#include "engine/socratic/yes_or_no.h"
#include "support/guarded.h"
#include "support/number.h"
#include "support/text.h"
#include "terminal/comparison_mode.h"
#include "terminal/explorer_gates.h"
#include "terminal/input.h"
#include "terminal/prompts.h"
#include "terminal/reply_frame.h"
#include "terminal/verdict_display.h"

namespace orrivane {
namespace {

// Both views point at string literals, which last for the whole program, so the struct can be
// returned by value without owning text.
struct VerdictWording {
  std::string_view meaning;
  std::string_view offer;
};

// The meaning goes into the model's prompt and the offer is read by the person. A verdict without
// a case of its own gets the wording of a maxim that passed.
VerdictWording wording_of(Verdict decision) {
  switch (decision) {
    case Verdict::HARD_VETO:
      return {"cannot be universalized — it destroys the very conditions that make the action possible",
              "The principle of action that you tested cannot be universalized. Would you like to discuss how we might "
              "attain your ultimate ends by other means?"};
    case Verdict::SOFT_FAIL:
      return {"creates serious tension under universalization but is not categorically self-defeating",
              "This principle creates tension but is not categorically prohibited. Would you like to discuss whether "
              "it applies in your particular case?"};
    default:
      return {"survives universalization — it does not undermine the conditions it depends on",
              "This principle passes universalization. Would you like to commit it through a full session?"};
  }
}

// Gives the model the score to three decimals next to the veto limit, so it can explain one by the
// other. An empty reply prints nothing.
void explain(const TestedMaxim& test) {
  console::line("[ROUTING]: Post-verdict explanation...");
  const std::string prompt = prompts::verdict_explanation.fill({
      {"maxim", test.formal_maxim},
      {"verdict", name_of(test.decision)},
      {"score", fmt::format("{:.3f}", test.ie_shadow)},
      {"limit", number::shortest(IE_VETO_LIMIT)},
      {"meaning", wording_of(test.decision).meaning},
      {"finding", test.ci_voice},
  });
  const std::string reply = text::strip(call_llm_text(
      prompt,
      {.call_type_override = CallType::COUNSEL, .max_tokens = 800, .temperature = 0.4, .thinking = Thinking::LOW}));
  if (!reply.empty()) console::line("\n{}\n", reply);
}

// Commentary only: its text is shown and changes neither verdict nor score. The proviso is printed
// with it, so an empty reply shows neither.
void audit_score(const TestedMaxim& test) {
  const std::string prompt = prompts::semantic_audit.fill({
      {"maxim", test.formal_maxim},
      {"verdict", name_of(test.decision)},
      {"score", fmt::format("{:.3f}", test.ie_shadow)},
  });
  const std::string reply = text::strip(call_llm_text(
      prompt,
      {.call_type_override = CallType::COUNSEL, .max_tokens = 400, .temperature = 0.2, .thinking = Thinking::NONE}));
  if (reply.empty()) return;
  console::line(
      "\n{0:─<60}\nSemantic Audit > {1}\n\nProviso: this commentary may carry biases that cannot be fully identified; "
      "the score is produced by a method that mitigates inherent AI biases.\n{0:─<60}\n",
      "", reply);
}

// The question comes before the check for data, so a yes to an empty list is answered with a
// notice and no write. Success is announced only when the write reports it.
void offer_to_record(KuzuDriver& driver, const ImpactList& impact_list) {
  if (!ask_yes_or_no("\n  Would you like to record this in your graph? (y/n): ", AnswerGate::GRAPH_OFFER,
                     "  Say y or ‘add it’ to record it, or n, ‘skip’ or ‘not now’ to leave it out.")) {
    return;
  }
  if (impact_list.empty()) {
    console::line("[*] No impact data to write.");
  } else if (apply_teleological_impact(driver, impact_list)) {
    console::line("[*] Graph updated.");
  }
}

// The verdict changes only if the person agrees to the review and the review yields a revision;
// otherwise the tested one stands.
Verdict reviewed_verdict(const TestedMaxim& test) {
  console::line("\n{:─<60}", "");
  if (!ask_yes("If you want to examine how Nerova reached this verdict — or think it may have missed something — work "
               "through it together? (y/n): ")) {
    return test.decision;
  }
  const std::optional<RevisedVerdict> revised = _run_path_b_terminal(test.formal_maxim, test.findings.impact_list);
  return revised ? revised->decision : test.decision;
}

// Replaces the whole buffer with one line about the test, and refreshes the context after that so
// that it is built from the new line. The maxim is stored last, so opening the new situation can't
// overwrite it.
void enter_dialogue(Conversation& conversation, std::string_view maxim, Verdict decision) {
  conversation.context_buffer = {fmt::format(
      "[The user has just tested the following maxim: \"{}\". The system returned a verdict of {}. The user has "
      "elected to enter dialogue.]",
      maxim, decision)};
  conversation.refresh_context();
  conversation.personal_brief.reset();
  leave_comparison(conversation.dialogue_state);
  open_new_situation(conversation.dialogue_state);
  conversation.dialogue_state["stored_data"]["formal_maxim"] = maxim;
  console::line();
}

}  // namespace

GateOutcome follow_up_direct_test(Conversation& conversation, Turn& turn, const TestedMaxim& test) {
  explain(test);
  if (test.decision != Verdict::APPROVED) {
    show_in_frame(
        counsel_or_why_not([&] { return counsel_on_veto(conversation, test, test.formal_maxim, test.formal_maxim); }));
    console::line();
  }
  guarded("[AUDIT SKIP]: ", [&] { audit_score(test); });
  // One member's maxim never shifts the weights of a shared graph.
  if (test.decision != Verdict::HARD_VETO && !conversation.is_organisation()) {
    offer_to_record(conversation.driver, test.findings.impact_list);
  }

  const Verdict decision = reviewed_verdict(test);
  console::line("\n{}", wording_of(decision).offer);
  // The explorer is consulted only after a yes. If it holds the turns, the turn ends and the
  // dialogue state is left alone.
  if (!ask_yes("  (y/n): ") || explorer_holds_the_turns(conversation)) return GateOutcome::END_TURN;
  enter_dialogue(conversation, test.formal_maxim, decision);
  // Takes the place of the command's text, so the gates that follow read a request to talk.
  turn.user_input = "I would like to discuss this.";
  return GateOutcome::PASS;
}

}  // namespace orrivane
