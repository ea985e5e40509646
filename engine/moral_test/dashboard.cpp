/*
 * Prints a finished judgment to the console in two ruled blocks, first the score and status, then
 * a trace with the maxim and its effects. The wording of decision and maxim comes from the
 * judgment, while the score and the impact list come from the assessment. Nothing is computed or
 * stored here beyond one comparison of the score.
 */
#include "engine/moral_test/trial.h"
#include "support/console.h"
#include "support/number.h"

namespace orrivane {
namespace {

const std::string RULE(50, '=');
const std::string THIN_RULE(50, '-');

// Any decision other than these two prints nothing, and so does a verified one without impacts. An
// impact of 0.5 shows as "+0.50 ↑", one of -0.5 as "-0.50 →", and zero takes the flat arrow too.
void print_effects(SessionDecision decision, const ImpactList& impact_list) {
  if (decision == SessionDecision::HARD_VETO) {
    console::line("  > [!] VETO ACTIVE: Structural collapse predicted. No changes committed.");
  } else if (decision == SessionDecision::VERIFIED && !impact_list.empty()) {
    console::line("  > Graph Impacts:");
    for (const ImpactItem& item : impact_list) {
      console::line("    - {}: {:+.2f} {}", item.id, item.impact, item.impact > 0 ? "↑" : "→");
    }
  }
}

}  // namespace

void print_dashboard(const JudgmentData& judgment, const Assessment& assessment) {
  const double score = assessment.ie_score;
  // Strictly above: a score exactly at the band still reads as STABLE.
  const bool under_tension = score > YELLOW_BAND;

  console::line("\n{0}\n      METABOLIC CAPACITY DASHBOARD\n{0}", RULE);
  console::line("  > FINAL IE SCORE:        {:.4f}\n{}", score, THIN_RULE);
  console::line("  STATUS: {} {}", judgment.status() == SessionStatus::SUCCESS ? "✘" : "☠️", judgment.decision);
  console::line("{0}\n\n\n{0}", RULE);

  console::line("METABOLIC TRACE | SYSTEM STATE: {}",
                under_tension ? "CRITICAL (Asymmetric Recovery Active)" : "STABLE");
  console::line("DECISION: {}", judgment.decision);
  console::line("  > Maxim: {}", judgment.formal_maxim);
  console::line("  > I_E Score: {:.4f} (Threshold: {})", score, number::shortest(IE_VETO_LIMIT));
  print_effects(judgment.decision, assessment.findings.impact_list);
  if (under_tension) {
    console::line(THIN_RULE);
    console::line("  > [Orrivane Note]: Your manifold is under tension. Recovery requires");
    console::line("    disciplined adherence to duty. Indulgences are not permitted.");
  }
  console::line("{}\n", RULE);
}

}  // namespace orrivane
