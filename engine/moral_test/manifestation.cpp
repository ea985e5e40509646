/*
 * Decides whether a scored maxim may change the graph, and changes it if so. The trace is written
 * first, then a ladder of limits either holds the maxim back or lets the commit run. The commit
 * shifts the weights and finds the anchor in a single transaction, and signals every failure by
 * throwing. One guard around it turns such a failure into COMMIT_FAILURE, so code added to the
 * commit must throw rather than return quietly.
 */
#include <stdexcept>

#include "engine/core/ids.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/reflexes.h"
#include "engine/moral_test/trial.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

/// Up to this score a maxim is applied even without the person's affirmation.
constexpr double NEGLIGIBLE = 0.1;

/// The first rung of the ladder that keeps the maxim out of the graph; nothing when it is authorised.
std::optional<SessionDecision> held_back(const Trial& trial, double ie_score) {
  // The order of the rungs matters. The veto comes first and ignores affirmation, so affirming a
  // maxim can't lift it over that limit.
  const bool affirmed = json::truthy(trial.extraction, "is_affirmed");
  if (ie_score > IE_VETO_LIMIT) {
    console::line("[!] MANIFESTATION VETOED: Incoherence ({:.2f}) too high.", ie_score);
    return SessionDecision::HARD_VETO;
  }
  if (ie_score > YELLOW_BAND && !affirmed) {
    console::line("[*] MANIFESTATION STALLED: Awaiting user commitment for high-load end.");
    return SessionDecision::SOFT_VETO;
  }
  // Below both vetoes, so an audit still reports them, and above the proposal, so an audit never
  // ends as one. An affirmed maxim is stopped here as well.
  if (trial.options.is_audit) return SessionDecision::AUDIT_COMPLETE;
  // At 0.1 exactly an unaffirmed maxim passes; at 0.11 it waits as a proposal.
  if (ie_score > NEGLIGIBLE && !affirmed) {
    console::line("[*] MANIFESTATION: Intent is coherent but awaiting formal affirmation.");
    return SessionDecision::PROPOSAL_PENDING;
  }
  return std::nullopt;
}

void shift_weights(KuzuDriver& driver, const ImpactList& impact_list) {
  // No impacts is not a failure: the maxim is still anchored and can end as VERIFIED.
  if (impact_list.empty()) {
    console::line("[*] MANIFESTATION: No specific pillar impacts detected.");
    return;
  }
  console::line("[*] APPLYING IMPACTS: Updating weights for {} pillars...", impact_list.size());
  // The callee reports a failed write only by returning false. Without this throw the transaction
  // would carry on and the maxim would count as applied.
  if (!apply_teleological_impact(driver, impact_list)) throw GraphError("the weights could not be updated");
}

/// The last match of the dialogue's plan.
std::optional<Anchor> planned_anchor(const Trial& trial) {
  std::optional<Anchor> anchor;
  for (const Json& step : json::list(trial.extraction, "resolved_plan")) {
    // Stops the whole commit, even when an earlier step has already matched.
    if (!json::has(step, "action")) throw std::invalid_argument("a step of the plan has no action");
    if (json::text(step, "action") != "MATCH") continue;
    // Each later MATCH overwrites the one before. A step without a score counts as a full match of
    // 1.
    anchor = {sanitize_node_id(json::at(step, "existing_id")), json::number(step, "match_score", 1.0)};
    console::line("[*] MEMORY MATCH: '{}' resembles existing anchor '{}' (Score: {:.4f}).", trial.proposed_intent,
                  anchor->parent_anchored, anchor->match_similarity);
  }
  return anchor;
}

Anchor anchor_of(const Trial& trial, const Embedding& intent) {
  // A match from the plan wins outright, whatever its score; the embeddings are searched only when
  // the plan holds none.
  if (const std::optional<Anchor> planned = planned_anchor(trial)) {
    console::line("[*] JUDGMENT: '{}' reads as reinforcing existing anchor '{}'.", trial.proposed_intent,
                  planned->parent_anchored);
    return *planned;
  }
  const Proximity parent = find_semantic_parent(intent, trial.fen_embeddings);
  const std::string id = sanitize_node_id(parent.id);
  console::line("[*] JUDGMENT: '{}' reads as new; closest existing anchor is '{}'.", trial.proposed_intent, id);
  return {id, parent.score};
}

/// Throws, with the weights as they were, when any part of it fails.
Anchor integrate(const Trial& trial, const ImpactList& impact_list, bool is_recorded) {
  console::line("[+] AUTHORIZED: Integrating '{}' into the holarchy...", trial.proposed_intent);
  // Refuses before anything is encoded or written, so no weight moves without a trace to account
  // for it.
  if (!is_recorded) throw GraphError("the test could not be recorded");
  // Encoded before the transaction opens, so a failing model leaves nothing to undo.
  const Embedding intent = embedding_model().encode(trial.proposed_intent);
  Anchor anchor;
  trial.driver.conn().transaction([&] {
    shift_weights(trial.driver, impact_list);
    // Inside the transaction on purpose: a malformed plan step thrown here also takes back the
    // weights shifted just above.
    anchor = anchor_of(trial, intent);
  });
  console::line("[*] VERIFICATION COMPLETE: '{}' assessed; nearest anchor '{}'.", trial.proposed_intent,
                anchor.parent_anchored);
  return anchor;
}

}  // namespace

JudgmentData manifest(const Trial& trial, const Assessment& assessment, TransductionStatus status) {
  JudgmentData judgment{.transduction_status = status,
                        .voice_response = assessment.voice_response,
                        .formal_maxim = trial.structural_maxim,
                        .ie_score = assessment.ie_score,
                        .findings = assessment.findings};
  // Needed before the commit, which refuses to run on an empty id. The decision is not yet set at
  // this point and still holds its default.
  judgment.trace_id = write_trace(trial, judgment);

  const auto commit = [&] {
    judgment.anchor = integrate(trial, assessment.findings.impact_list, !judgment.trace_id.empty());
  };
  // The commit runs only in the second condition, so a maxim that is held back never reaches it.
  if (const std::optional<SessionDecision> rung = held_back(trial, assessment.ie_score)) {
    judgment.decision = *rung;
  } else if (guarded("[COMMIT ERROR]: ", commit)) {
    judgment.decision = SessionDecision::VERIFIED;
  } else {
    judgment.decision = SessionDecision::COMMIT_FAILURE;
    judgment.voice_response = "The Mirror cracked during manifestation. The structural update was rolled back.";
  }

  if (judgment.decision == SessionDecision::PROPOSAL_PENDING) {
    // The score and the trace id stay, so was_rated() still holds for a proposal although its
    // findings are gone.
    judgment.findings.reset();
  } else {
    print_dashboard(judgment, assessment);
  }
  return judgment;
}

}  // namespace orrivane
