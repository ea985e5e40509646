/*
 * Settles an organisation's turn while `awaiting_mprime` is set in the dialogue state; otherwise
 * the turn passes untouched. Words that give up close the conflict at once. Anything else goes to
 * `try_alternative`, and its outcome chooses what is printed, what is written back to the state
 * and whether the turn continues.
 */
#include "terminal/adjudication.h"

#include "engine/counsel/rights_counsel.h"
#include "engine/dialogue/alternatives.h"
#include "engine/dialogue/progress.h"
#include "support/console.h"
#include "support/text.h"
#include "terminal/reply_frame.h"

namespace orrivane {
namespace {

constexpr int BAR_CELLS = 20;
// Exclusive: a distance of 0.05 reads as positively rightful, 0.1 itself as permissible. It picks
// the wording alone, since the alternative has already cleared by then.
constexpr double RIGHTFUL_BELOW = 0.1;

void show_clearance(const RightsResult& rights) {
  console::line("\n{0:=<60}\n  ADJUDICATION: M’ CLEARS — IIS DISSOLVED\n{0:=<60}", "");
  console::line("  KS distance δ = {:.4f}", rights.ks_delta);
  if (!rights.ks_fractions.empty()) console::line("  Per-agent freedom retained:");
  for (const auto& [agent, fraction] : rights.ks_fractions) {
    // Truncated, so a fraction of 0.68 gives 13 of 20 cells beside "68.0%". The clamp keeps both
    // repeat counts from going negative when a fraction lies outside 0 to 1; the printed
    // percentage is not clamped.
    const int filled = std::clamp(static_cast<int>(fraction * BAR_CELLS), 0, BAR_CELLS);
    console::line("    {} [{}{}] {:.1f}%", text::pad_right(agent, 18), text::repeat("▓", filled),
                  text::repeat("░", BAR_CELLS - filled), fraction * 100);
  }
  console::line("\n  M’ is {}.", rights.ks_delta < RIGHTFUL_BELOW ? "POSITIVELY RIGHTFUL" : "PERMISSIBLE");
  console::line("  The original action M was mathematically arbitrary —\n  a rights-compatible alternative existed.");
  console::line("{:=<60}", "");
}

void close_with_conflict(Json& state) {
  console::line("  Verdict: RIGHTS_CONFLICT (final).");
  close_alternative_loop(state);
  return_to_phase_2(state);
}

}  // namespace

GateOutcome adjudicate_alternative(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  if (!conversation.is_organisation() || !json::truthy(state, "awaiting_mprime")) return GateOutcome::PASS;
  // Must come before `try_alternative`, or the words of giving up would themselves be put to the
  // test as an alternative.
  if (gives_up_on_alternatives(turn.user_input)) {
    console::line("\n[ADJUDICATION]: No alternative found.\n  The original action is mathematically arbitrary —");
    console::line("  a rights-compatible alternative was sought and not provided.");
    close_with_conflict(state);
    return GateOutcome::END_TURN;
  }

  if (states_an_alternative(turn.user_input)) {
    console::line("\n[ADJUDICATION]: Evaluating M’: “{}”", text::first(turn.user_input, 120));
  }
  const AlternativeResult result =
      try_alternative(state, turn.user_input, json::text(state, "contributor_id"), conversation.driver);
  const RightsResult& rights = result.test.rights;
  switch (result.outcome) {
    case AlternativeOutcome::UNSTATED:
      show_in_frame(result.question);
      break;
    case AlternativeOutcome::CLEARED:
      show_clearance(rights);
      // The alternative's wording replaces the stored maxim before the turn passes on, so whatever
      // reads `formal_maxim` afterwards finds M’ and not the action that was blocked.
      state["stored_data"]["formal_maxim"] = turn.user_input;
      return GateOutcome::PASS;
    case AlternativeOutcome::BLOCKED:
      console::line(_format_iis_conflict_display(rights.iis_sets, rights.ks_delta));
      console::line("\n{0:-<60}\nOrrivane > {1}\n{0:-<60}", "", result.question);
      conversation.context_buffer.push_back("Orrivane > " + result.question);
      break;
    case AlternativeOutcome::EXHAUSTED:
      console::line("\n[ADJUDICATION]: Maximum attempts reached (3).");
      console::line("  No rights-compatible alternative was found after 3 attempts.");
      close_with_conflict(state);
      break;
    case AlternativeOutcome::NOT_TESTED:
      show_in_frame(alternative_untested(result.untested));
      break;
  }
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
