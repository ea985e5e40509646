/*
 * Runs the turn in which a maxim or rule is confirmed, tested and judged. The model's reading of
 * the line is merged into the dialogue state first; an incomplete maxim ends the turn there, and a
 * complete one goes to a hearing. A tested ruling is pronounced: it is remembered, logged and
 * answered, and the dialogue is readied for what follows. An untested one is held on the table
 * instead. The steps share the session and its dialogue state, so their order matters: records are
 * drawn from that state before it is reset.
 */
#include "api/dialogue/gates.h"
#include "api/dialogue/hearing.h"
#include "api/dialogue/suggested_ends.h"
#include "api/records/coherence_synthesis.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/untested.h"
#include "engine/dialogue/waiting.h"
#include "engine/organisation/precedents.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/self_defense.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::size_t CASCADE_SHOWN = 5;

// Draws from the ruling what the session keeps of it on the individual track. The record holds
// copies, so the rounding below leaves the ruling as it was.
LastTransduction transduction_record(const Ruling& ruling) {
  LastTransduction record{.cascade_top = lists::first(ruling.findings.cascade_distress, CASCADE_SHOWN),
                          .ie = ruling.rounded_score(),
                          .verdict = ruling.decision,
                          .pc_personal = ruling.findings.pc_personal};
  for (const ImpactItem& item : ruling.findings.impact_list) {
    if (item.severity == Severity::NEUTRAL) continue;
    // The size goes into `v` without its sign, so an impact of -0.5 would be kept as 0.5;
    // `severity` still tells the direction.
    record.ratings.push_back({.id = item.id, .severity = item.severity, .v = std::abs(impact_of(item.severity))});
  }
  // Four decimals: 0.123456 is kept as 0.1235.
  record.pc_personal.score = number::round(record.pc_personal.score, 4);
  return record;
}

void record_maxim(const WebTurn& turn, const Ruling& ruling) {
  if (turn.track() == Track::INDIVIDUAL) turn.session.last_transduction = transduction_record(ruling);
  // A ruling without a score is remembered but not logged, and the dereference below relies on
  // this return.
  if (!ruling.ie_score) return;
  guarded("[PULSE LOG ERROR]: ", [&] {
    log_verdict_pulse(*turn.driver, turn.track(),
                      {.decision = ruling.decision,
                       .maxim = ruling.maxim,
                       .contributor = turn.session.contributor_tag,
                       .impact_list = ruling.findings.impact_list,
                       .ie_score = *ruling.ie_score});
  });
}

std::vector<std::string> attributed_end_ids(KuzuDriver& driver) try {
  constexpr auto ATTRIBUTED = "MATCH (p:Project) WHERE p.attestation_status = 'attributed' RETURN p.id AS pid";
  return lists::map(driver.conn().execute(ATTRIBUTED), [](const Row& row) { return row.text("pid"); });
} catch (const GraphError&) {
  // A failed read gives an empty list, so that the verdict is still logged, only without these
  // ids.
  return {};
}

// Interference is told only when it was found and at least one agent is named; otherwise the first
// sentence is used. Agents A and B give "agent(s) A, B lost all FURTHERS paths under the rule."
std::string precedent_reason(const RightsResult& rights) {
  if (!rights.iis_found || rights.affected_agents.empty())
    return "No rights interference — all agents retain at least one FURTHERS path.";
  return fmt::format("Rights interference — agent(s) {} lost all FURTHERS paths under the rule.",
                     text::join(rights.affected_agents, ", "));
}

void record_rule(const WebTurn& turn, const Hearing& hearing) {
  const Ruling& ruling = hearing.ruling;
  OrrivaneSession& session = turn.session;
  LastVerdict& record = session.last_verdict;
  record.org_slots = json::object(turn.state, "org_slots");
  record.impact_list = ruling.findings.impact_list;
  record.rights_result = rights_record(ruling.decision, hearing.rights);
  record.argument_audit = hearing.argument_audit;
  // A rule held for another test stops here: the session keeps its slots, impacts, rights result
  // and audit, but no precedent or log entry arises from a test that reached no verdict.
  if (!ruling.was_tested()) return;

  append_org_precedent(precedent_log_of(session), ruling.maxim, proposer_of(session), name_of(ruling.decision),
                       precedent_reason(hearing.rights));
  guarded("[PULSE LOG ERROR]: ", [&] {
    log_verdict_pulse(*turn.driver, Track::ORGANIZATION,
                      {.decision = ruling.decision,
                       .maxim = ruling.maxim,
                       .contributor = session.contributor_tag,
                       .impact_list = ruling.findings.impact_list,
                       .rights = &hearing.rights,
                       .attributed_end_ids = attributed_end_ids(*turn.driver),
                       .argument_audit = hearing.argument_audit});
  });
}

void prepare_next_turn(const WebTurn& turn, Verdict decision) {
  if (json::truthy(turn.state, "awaiting_graph_offer")) return;  // The answer to the offer resets the dialogue.
  // After these two verdicts the dialogue goes on from phase 2; any other verdict resets the
  // session.
  if (decision == Verdict::HARD_VETO || decision == Verdict::STRUCTURAL_EXCLUSION) {
    return_to_phase_2(turn.state);
  } else {
    turn.session.reset_after_verdict();
  }
}

/// Nothing for an audit that is clear.
std::optional<std::string> shown_audit(std::string_view audit) {
  std::optional<std::string> finding = audit_finding(audit);
  // The console gets the whole audit, the reply only the finding drawn from it.
  if (finding) console::line("[ARGUMENT AUDIT]:\n{}", audit);
  return finding;
}

TurnResponse pronounce(const WebTurn& turn, const Hearing& hearing) {
  const Ruling& ruling = hearing.ruling;
  OrrivaneSession& session = turn.session;
  const bool organisation = is_organisation(session);
  std::string text = verdict_text(ruling, turn.track(), organisation ? "" : ruling.ci_finding);
  if (turn.track() == Track::INDIVIDUAL) text += offer_for_graph(ruling, session);

  remember_verdict(ruling, session);
  if (organisation) {
    record_rule(turn, hearing);
  } else {
    record_maxim(turn, ruling);
  }
  run_coherence_synthesis_if_stale(*turn.driver, session.active_db, turn.track());
  clear_waiting(turn.state);
  // Comes after the recording, which reads `org_slots` from the state, and before the reply, whose
  // phase and depth therefore already describe where the next line will be heard.
  prepare_next_turn(turn, ruling.decision);
  record_determination(session, turn.input, text, ruling.decision, turn.track(), ruling.maxim);

  TurnResponse reply = with_ruling(_make_turn_response(session, text), ruling, turn.track());
  if (organisation && ruling.was_tested()) reply.ie_score = hearing.rights.ks_delta;
  reply.argument_audit = shown_audit(hearing.argument_audit);
  return reply;
}

/// A test that came to no verdict is no turn of the dialogue: its maxim or rule waits on the table, where consent runs
/// the test again and any other line is the dialogue's, and the person is told what failed.
TurnResponse hold_for_test_again(const WebTurn& turn, const Hearing& hearing) {
  const Ruling& ruling = hearing.ruling;
  remember_verdict(ruling, turn.session);
  if (is_organisation(turn.session)) record_rule(turn, hearing);
  // Unlike a pronounced verdict, this one records no determination and doesn't reset the session,
  // so the maxim or rule is still there when consent comes.
  hold_untested(turn.state);
  const std::string text = untested_reply(ruling.untested, turn.track());
  return with_ruling(_make_turn_response(turn.session, text), ruling, turn.track());
}

}  // namespace

TurnResponse run_phase_3(WebTurn& turn) {
  const Phase3Result result = extract_phase_3_verification(
      turn.full_context, turn.stored(), {.orrivane_mode = turn.track(), .context_block = turn.context_block});
  merge_phase_result(turn.state, result);
  put_phase_offer(turn.state, result, 3);
  if (!json::truthy(result, "maxim_complete")) {
    // A test that got no finding from the model is no turn of the dialogue. Its maxim waits: consent runs it again,
    // and any other line is the dialogue's.
    if (json::text(result, "llm_verdict") == "UNKNOWN")
      return unanswered_turn(turn.session, json::text(result, "voice_response"), narrative_outcome(result));
    // The model answered but the maxim isn't complete, so the phase is kept and the turn closes
    // with the model's own words, or with the fixed sentence if it gave none.
    stay_in_phase(turn.state);
    return turn.close(json::text(result, "voice_response", "I need your confirmation to proceed."));
  }
  turn.state["affirmed"] = true;
  const Hearing hearing = hear(turn, result);
  if (!hearing.ruling.was_tested()) return hold_for_test_again(turn, hearing);
  return pronounce(turn, hearing);
}

}  // namespace orrivane
