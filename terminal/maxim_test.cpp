/*
 * Puts an affirmed maxim, or an organisation's rule, through the physics session and turns the
 * result into a verdict for the person. maxim_test drives it: run_test fills a TestedMaxim from
 * the session, on the organisation track lets the rights check replace the decision and commits
 * the rule, and then the verdict is shown. The decision starts as TRANSDUCER_ERROR and changes
 * only when a step succeeds, so a failure at any point reads as no verdict. The dialogue state is
 * shared with the other gates, which read what is left waiting here on the next turn.
 */
#include "terminal/maxim_test.h"

#include "engine/audit/holarchic_commit.h"
#include "engine/core/ids.h"
#include "engine/core/settings.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/waiting.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/moral_test.h"
#include "engine/moral_test/reflexes.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/reply_frame.h"
#include "terminal/verdict_display.h"

namespace orrivane {
namespace {

/// The rights verdict becomes the decision.
void check_rights(Conversation& conversation, TestedMaxim& test) {
  // Failure is set before the work: if the lambda throws ahead of the assignment, the decision
  // stays TRANSDUCER_ERROR, whatever the physics session had decided. The failure text also
  // remains after a success, so it has meaning only next to that decision.
  test.decision = Verdict::TRANSDUCER_ERROR;
  test.untested.failure = "the rights analysis failed.";
  guarded("[RIGHTS CHECK ERROR]: ", [&] {
    const std::string proposer = json::text(conversation.dialogue_state, "contributor_id");
    test.rights = test_rule(test.formal_maxim, proposer, conversation.driver, test.findings.impact_list).rights;
    test.decision = test.rights.verdict;
    if (test.rights.iis_found) {
      console::line("\n[RIGHTS CHECK]: {} — IIS, agents fully blocked: {}", test.decision,
                    text::join(test.rights.affected_agents, ", "));
    } else {
      console::line("[RIGHTS CHECK]: {} — δ={:.4f}", test.decision, test.rights.ks_delta);
    }
  });
}

// Impacts are applied first, then the end is embedded so that its closest match in the fen
// embeddings can become the parent. The message is printed only when the commit reports success.
void commit_rule(Conversation& conversation, const ImpactList& impact_list, const std::string& end) {
  if (!impact_list.empty()) apply_teleological_impact(conversation.driver, impact_list);
  const Embedding vector = embedding_model().encode(end);
  const std::string parent_id = sanitize_node_id(find_semantic_parent(vector, conversation.fen_embeddings).id);
  if (commit_to_holarchy(
          conversation.driver,
          {.description = end, .vector = vector, .parent_id = parent_id, .contributor = conversation.member()})) {
    console::line("[ORG COMMIT]: '{}' integrated after rights clearance.", end);
  }
}

// Expects an extraction that already carries the formal maxim. It returns a TestedMaxim even when
// the session throws; the caller tells failure from verdict by the decision alone.
TestedMaxim run_test(Conversation& conversation, const Turn& turn) {
  TestedMaxim test{.formal_maxim = json::text(turn.extraction, "formal_maxim"),
                   .ci_voice = json::text(turn.extraction, "voice_response")};
  console::line("\n[METABOLISM]: Projecting '{}' into Shadow Space...",
                text::or_else(test.formal_maxim, "Unknown Maxim"));
  const bool is_rule = conversation.is_organisation();
  Json physics_extraction = physics_extraction_of(turn.extraction);
  // Taken out before the extraction goes to the session, so the commit at the end uses the end as
  // it was worded going in.
  const std::string proposed_end = json::text(physics_extraction, "proposed_end");

  JudgmentData judgment;
  try {
    judgment = run_orrivane_session(
        conversation.full_context, conversation.driver, conversation.fen_embeddings, physics_extraction,
        {.track = conversation.orrivane_mode, .burden_report = turn.burden_report, .is_audit = is_rule});
  } catch (const std::exception& error) {
    console::line("[METABOLIC CRITICAL]: {}", error.what());
    // The judgment stays default-constructed here, and the code below still runs with it.
    test.untested.failure = error.what();
  }
  test.untested.unrated = judgment.unrated;
  // Asked before the score is looked at: a judgment that has a score but could not be recorded
  // must still count as no verdict.
  if (judgment.went_unrecorded()) {
    console::line("[METABOLIC CRITICAL]: The verdict could not be recorded in the graph, so none is given.");
    test.untested.failure = "its verdict could not be recorded in the graph.";
  } else if (judgment.ie_score) {
    test.ie_shadow = *judgment.ie_score;
    // Positive when the maxim raises the entropy: a shadow score of 0.42 against a baseline of
    // 0.30 gives +0.12.
    test.predictive_delta = test.ie_shadow - turn.baseline_ie;
    test.findings = judgment.findings.value_or(Findings{});
    // Strain above the limit overrides the session's own verdict; strain exactly at the limit does
    // not. On the organisation track the rights check then replaces either one.
    test.decision = test.findings.peak_strain > PEAK_STRAIN_MAX ? Verdict::HARD_VETO : judgment.verdict();
    if (is_rule) check_rights(conversation, test);
  }
  // Has to follow the rights check, so that the trace receives the final decision and not the
  // session's provisional one. It runs after a failure too, with TRANSDUCER_ERROR.
  finalize_manifold_point_verdict(conversation.driver, judgment.trace_id, test.decision);

  // A rule without a verdict, or one that is structurally excluded, must not enter the holarchy. A
  // failed commit is reported by the guard and leaves the decision as it is.
  if (is_rule && test.decision != Verdict::TRANSDUCER_ERROR && test.decision != Verdict::STRUCTURAL_EXCLUSION) {
    guarded("[ORG COMMIT ERROR]: ", [&] { commit_rule(conversation, test.findings.impact_list, proposed_end); });
  }
  return test;
}

void print_telemetry(const TestedMaxim& test) {
  if (test.decision == Verdict::HARD_VETO) {
    console::line("\n[VETO]: Shadow projection failed. Telemetry: IE={:.2f} | Δ={:+.2f}", test.ie_shadow,
                  test.predictive_delta);
    console::line("[!] CONFLICT: Perfect Duty violation detected in Systemic Stability.");
  }
  if (engine_settings().orrivane_debug) {
    console::line("\n{0:=<60}\n      IE DASHBOARD: {1}\n{0:=<60}", "", test.decision);
    console::line("  [IE SCORE]: {:.4f}   [GRADIENT]: {:+.4f}\n{:=<60}\n", test.ie_shadow, test.predictive_delta, "");
  }
}

// Only the listed keys are overwritten; others, such as contributor_id, survive into the next
// inquiry. With the personal brief reset, the phases generate it anew when they next need it, and
// the emptied org_slots are filled again from the graph.
void start_over(Conversation& conversation) {
  conversation.context_buffer.clear();
  conversation.personal_brief.reset();
  conversation.dialogue_state.update({{"depth", 0},
                                      {"affirmed", false},
                                      {"in_maxim_discovery", false},
                                      {"current_phase", 1},
                                      {"stored_data", Json::object()},
                                      {"org_slots", Json::object()}});
}

/// A soft fail is integrated too: its counsel has been given, and the maxim is not forbidden.
bool is_integrated(Verdict decision) {
  return decision == Verdict::APPROVED || decision == Verdict::COEXISTS || decision == Verdict::SOFT_FAIL;
}

}  // namespace

GateOutcome maxim_test(Conversation& conversation, Turn& turn) {
  const clock::Seconds start = clock::monotonic();
  console::line("[TIMER]: === BEGINNING MAXIM TEST (Physics) ===\n[DEBUG-S9]: affirmed=True maxim_complete=True");
  const TestedMaxim test = run_test(conversation, turn);
  if (test.decision == Verdict::TRANSDUCER_ERROR) {
    // Nothing is reset: the maxim stays affirmed, and the next turn that reaches the dialogue tests it again, or the
    // wording that it states in its place.
    const std::string tested =
        text::or_else(json::text(turn.extraction, "formal_maxim"), json::text(turn.extraction, "candidate_maxim"));
    // The extraction is kept with the wording, so that a plain yes on a later turn can rerun the
    // test without another pass through the phases.
    put_to_person(conversation.dialogue_state, Awaiting::RATING_AGAIN, tested, turn.extraction);
    conversation.untested_told = untested_reply(test.untested, conversation.orrivane_mode);
    show_in_frame(conversation.untested_told);
    return GateOutcome::END_TURN;
  }
  // From here on there is a verdict, so a rating left waiting by an earlier failed test must not
  // be offered again.
  clear_waiting(conversation.dialogue_state);
  console::line("[TIMER]: === {} COMPLETE: {:.2f}s total ===",
                conversation.is_organisation() ? "RULE TEST" : "MAXIM TEST", (clock::monotonic() - start).count());
  print_telemetry(test);

  presenting([&] {
    present_verdict(conversation, turn, test);
    // Leaves the lambda only. For a verdict that is not integrated, start_over is skipped and the
    // turn still ends normally.
    if (!is_integrated(test.decision)) return;
    console::line("\n[SYSTEM]: Maxim integrated. Manifold ready for next inquiry.");
    start_over(conversation);
  });
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
