/*
 * Turns a list of impacts on graph nodes into a scored assessment with a spoken verdict. The
 * cascade gives the score and the distress per node, and an optional model pass may revise the
 * ratings and run the cascade again. The outcome is then copied into the extraction record, set
 * against the model's own verdict, expanded into reports and put into words. The steps share the
 * assessment and the extraction, and later ones read what earlier ones stored, so their order
 * matters.
 */
#include "engine/core/ends.h"
#include "engine/core/settings.h"
#include "engine/counsel/upaya.h"
#include "engine/moral_test/echo.h"
#include "engine/moral_test/narrative.h"
#include "engine/moral_test/prompts.h"
#include "engine/moral_test/trial.h"
#include "engine/socratic/reconciliation.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Sets the score, the impact list and the distress together, so that the three describe the same
// cascade. Calling it again replaces all of them.
void score(const Trial& trial, const ImpactList& impact_list, Assessment& assessment) {
  const Incoherence incoherence = compute_executive_incoherence(impact_map_of(impact_list), &trial.driver);
  assessment.ie_score = incoherence.score;
  assessment.findings.impact_list = impact_list;
  assessment.findings.cascade_distress = incoherence.cascade_distress;
}

void let_model_revise(const Trial& trial, Assessment& assessment) {
  console::line("[ECHO]: Running structural feedback pass...");
  const EchoRevision revision = run_echo_revision(
      trial.simulation_input, Track::INDIVIDUAL, assessment.findings.impact_list, assessment.findings.cascade_distress);
  // The revision returns notes for ratings it left alone as well, marked "unchanged" in any letter
  // case. Those are not counted as changes.
  const auto changes =
      lists::filter(revision.notes, [](const RevisionNote& note) { return text::lower(note.note) != "unchanged"; });
  // With no real change the first scoring stands, and the returned list is not used.
  if (changes.empty()) {
    console::line("[ECHO]: No revisions — initial ratings committed.");
    return;
  }
  console::line("[ECHO]: {} rating(s) revised — re-running cascade.", changes.size());
  // Revised ratings make the earlier score and distress stale, so the cascade has to run again on
  // the new list.
  score(trial, revision.impact_list, assessment);
  if (!engine_settings().orrivane_debug) return;
  for (const auto& [id, note] : changes) console::line("  [ECHO REVISION] {}: {}", id, note);
}

PersonalExposure exposure_of(const Trial& trial, const ImpactList& impact_list) {
  PersonalExposure exposure = compute_pc_personal(&trial.driver, impact_list);
  // The count decides whether a line is printed. The exposure is returned either way.
  if (const std::size_t count = exposure.furthered_ends.size() + exposure.hindered_ends.size(); count > 0) {
    console::line("[PC_PERSONAL]: {} personal end(s) implicated (score={:.4f})", count, exposure.score);
  }
  return exposure;
}

std::string consequence_report(const Trial& trial, const ImpactList& impact_list) {
  // The placeholder spares a slow path the narrative, and the score is already settled by then.
  if (trial.options.defer_enrichment) {
    console::line("[NARRATIVE]: Deferred (latency-sensitive path).");
    return "Narrative enrichment deferred to keep the turn responsive. Structural verdict and cascade metrics are "
           "complete.";
  }
  std::string narrative = generate_consequence_narrative(trial.simulation_input, impact_list);
  console::line("[NARRATIVE]: Post-verdict narrative generated ({} chars).", text::length(narrative));
  return narrative;
}

Assessment weigh(const Trial& trial, const ImpactList& impact_list) {
  Assessment assessment;
  // An empty list skips the cascade, the revision, the personal exposure and the narrative, and
  // leaves the assessment at its defaults. The caller still runs its remaining steps on it.
  if (impact_list.empty()) {
    console::line("[TRANSDUCER]: All-NEUTRAL confirmed at orchestrator level — IE=0.0, APPROVED.");
    return assessment;
  }
  // Must precede the revision, which takes the impact list and the distress from the findings.
  score(trial, impact_list, assessment);
  if (!trial.options.disable_echo && engine_settings().physics_echo) let_model_revise(trial, assessment);

  Findings& findings = assessment.findings;
  // From here on the list comes from the findings and not from the parameter, because a revision
  // may have replaced it.
  findings.pc_personal = exposure_of(trial, findings.impact_list);
  findings.consequence_simulation = consequence_report(trial, findings.impact_list);
  console::line("[*] PHYSICS: Tensor Cascade engine engaged.");
  // The difference is taken from the score that the extraction came with, so this has to run
  // before that score is overwritten. A new 0.60 against an earlier 0.45 prints +0.1500.
  console::line("[DEBUG]: IE Score: {:.4f} | Δ Magnitude: {:+.4f}", assessment.ie_score,
                assessment.ie_score - json::number(trial.extraction, "ie_score"));
  return assessment;
}

std::vector<std::string> at_risk_nodes(const ImpactList& impact_list) {
  OrderedMap<Severity> severities;
  // When an id occurs more than once, the last severity decides, and the id is listed once.
  for (const ImpactItem& item : impact_list) severities[item.id] = item.severity;
  // Compares by the order of the Severity values, so DEGRADE and those that rank below it count as
  // at risk. Reordering them would change the result.
  return lists::filter(severities.keys(), [&](const std::string& id) { return severities[id] <= Severity::DEGRADE; });
}

// Brings the caller's record in line with the final ratings, including any revision. The malformed
// flags must already be in the findings.
void write_back(const Assessment& assessment, Json& extraction) {
  const Findings& findings = assessment.findings;
  extraction["impact_list"] = findings.impact_list;
  extraction["ie_score"] = assessment.ie_score;
  extraction["cascade_distress"] = findings.cascade_distress;
  extraction["malformed_maxim"] = findings.malformed_maxim;
  extraction["malformed_reason"] = findings.malformed_reason;
  extraction["pc_personal"] = findings.pc_personal;
  extraction["at_risk_nodes"] = at_risk_nodes(findings.impact_list);
}

void reconcile(const Trial& trial, TransductionStatus status, Assessment& assessment) {
  Findings& findings = assessment.findings;
  findings.llm_verdict = json::text(trial.extraction, "llm_verdict", "UNKNOWN");
  // Reconciling needs a verdict from the model to compare with the one the score implies. On
  // another track, or with an empty or "UNKNOWN" verdict, it is skipped.
  if (trial.options.track == Track::INDIVIDUAL && !text::is_one_of(findings.llm_verdict, {"", "UNKNOWN"})) {
    trial.extraction["reconciliation_note"] = _reconcile_verdicts({
        .formal_maxim = trial.structural_maxim,
        .llm_verdict = findings.llm_verdict,
        .graph_verdict = name_of(verdict_of_score(assessment.ie_score)),
        .transduction_status = name_of(status),
    });
  }
  // Read back from the extraction, so a note that was there before is still picked up when the
  // step above is skipped.
  findings.reconciliation_note = json::text(trial.extraction, "reconciliation_note");
}

void add_reports(const Trial& trial, Assessment& assessment) {
  Findings& findings = assessment.findings;
  findings.impact_report = impact_map_of(findings.impact_list);
  findings.physics_report.magnitude = assessment.ie_score;
  for (const auto& [node, amplitude] : findings.cascade_distress)
    findings.physics_report.distress_report[node] = amplitude;
  // A failed query is printed and the assessment goes on with the influence report as far as it
  // was filled. Each basal end gets the same 1.0, whatever its impact.
  guarded("[PHYSICS ERROR]: ", [&] {
    for (const Row& row : trial.driver.conn().execute("MATCH (b:BasalEnd) RETURN b.id AS id")) {
      findings.influence_report[row.text("id")] = 1.0;
    }
  });
}

/// Empty when the maxim is anchored in the person's projects.
std::string anchor_note(const Trial& trial, const Findings& findings, const Prompt& note) {
  const std::vector<std::string> boughs = check_anchor_gap(trial.driver, findings.cascade_distress);
  if (boughs.empty()) return "";
  // Names three domains at most. The leading space lets the note follow directly on the sentence
  // before it.
  return " " + note.fill({{"domains", text::join(lists::map(lists::first(boughs, 3), bough_label), ", ")}});
}

std::string voice_of(const Trial& trial, const Assessment& assessment) {
  const Findings& findings = assessment.findings;
  // The higher band is tested first, because a score above it would pass the next test too. Both
  // comparisons are strict, so a score equal to a band falls through to the milder answer.
  if (assessment.ie_score > RED_BAND) {
    console::line("[!] PROTOCOL RED: Perfect Duty Violation detected.");
    // Takes its node ids from the physics report, which must therefore be filled before the voice
    // is chosen.
    return generate_upaya_guidance(findings.physics_report.distress_report.keys(), trial.proposed_intent,
                                   {.driver = &trial.driver});
  }
  if (assessment.ie_score > YELLOW_BAND) {
    console::line("[!] PROTOCOL YELLOW: Structural Incoherence.");
    return fmt::format(
        "I detect structural tension in '{}'. Incoherence score: {:.2f}. This maxim strains against your declared "
        "commitments.{}",
        trial.proposed_intent, assessment.ie_score, anchor_note(trial, findings, prompts::unanchored_tension));
  }
  console::line("[!] PROTOCOL GREEN: Permissible End.");
  return fmt::format("The intent '{}' is coherent with your manifold. Integrating now.{}", trial.proposed_intent,
                     anchor_note(trial, findings, prompts::unanchored_permission));
}

}  // namespace

Assessment assess(const Trial& trial, const Transduction& transduction, TransductionStatus status) {
  Assessment assessment = weigh(trial, transduction.impact_list);
  Findings& findings = assessment.findings;
  // Set before the write-back, which copies both fields into the extraction.
  findings.malformed_maxim = transduction.form_check.malformed;
  findings.malformed_reason = transduction.form_check.reason;
  findings.peak_strain = json::number(trial.extraction, "peak_strain");
  findings.proposed_end = trial.proposed_intent;

  write_back(assessment, trial.extraction);
  // Follows the scoring, because the graph's verdict is derived from the final score.
  reconcile(trial, status, assessment);
  add_reports(trial, assessment);
  // Comes last of the steps that fill the assessment, since it needs the final score, the distress
  // and the reports.
  assessment.voice_response = voice_of(trial, assessment);

  if (!trial.options.is_audit) console::line("[*] HEAUTONOMOUS AUDIT: Bypassed for moral test (user maxim evaluation)");
  console::line("[*] DATA PACKAGING: Manifold point finalized (IE: {:.2f}).", assessment.ie_score);
  return assessment;
}

}  // namespace orrivane
