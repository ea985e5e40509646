/*
 * Judges the maxim that Phase 3 formed and adds counsel to the ruling. An organisation's maxim
 * goes through the moral test and then a rights check, whose verdict replaces the first. Any other
 * maxim goes through the moral test and a comparison with the graph's baseline, and its verdict is
 * then finalised in the graph. Both paths share the impact ratings cached in the stored data, and
 * counsel comes last because it depends on the decision.
 */
#include "api/dialogue/hearing.h"

#include "engine/core/measures.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/dialogue/alternatives.h"
#include "engine/dialogue/counsel.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/organisation/rights_verdict.h"
#include "engine/socratic/self_defense.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::size_t AUDIT_WINDOW = 20;
// Lines are put in upper case before they are compared with these, so a marker in lower case would
// never match.
constexpr std::array FOOTER_MARKERS{
    "ANALYSIS FAILED", "PLEASE CHECK THE SERVER LOG", "PLEASE CHECK SERVER", "ERROR:", "[SYSTEM]", "---"};

/// A maxim that is affirmed again after a veto keeps its ratings.
void run_moral_test(const WebTurn& turn, const Json& phase_3_result, Ruling& ruling) {
  // The wording must be exactly the same and the stored list not empty; a maxim changed by one
  // letter is rated anew.
  const bool cached = json::text(turn.stored(), "cached_impact_maxim") == ruling.maxim &&
                      json::truthy(turn.stored(), "cached_impact_list");
  Json extraction = physics_extraction_of(phase_3_result);
  if (cached) {
    console::line("[TRANSDUCER CACHE]: Reusing impact_list for maxim '{}...'", text::first(ruling.maxim, 60));
    extraction["impact_list"] = json::at(turn.stored(), "cached_impact_list");
  }
  judge(ruling, turn.session, turn.full_context, std::move(extraction), {.track = turn.track()});

  const ImpactList& ratings = ruling.findings.impact_list;
  // Reused ratings are stored already, and an empty list is not kept, so the next run asks for
  // ratings again.
  if (cached || ratings.empty()) return;
  turn.state["stored_data"].update({{"cached_impact_list", ratings}, {"cached_impact_maxim", ruling.maxim}});
  console::line("[TRANSDUCER CACHE]: Stored impact_list ({} items) for future re-runs.", ratings.size());
}

void test_maxim(const WebTurn& turn, const Json& phase_3_result, Ruling& ruling) {
  double baseline = 0.0;
  // The baseline is measured first, within the same step, so a failure there also keeps the test
  // from running.
  test_step("[PHYSICS ERROR]: ", ruling, [&] {
    baseline = calculate_system_ie(*turn.driver);
    run_moral_test(turn, phase_3_result, ruling);
  });
  // The rise counts, not the score itself: 0.9 over a baseline of 0.5 is a rise of 0.4, which is
  // vetoed only if DELTA_CRIT is smaller. The veto overrides the test's decision, so it must come
  // before the verdict is finalised.
  if (ruling.ie_score && *ruling.ie_score - baseline > DELTA_CRIT) ruling.decision = Verdict::HARD_VETO;
  finalize_manifold_point_verdict(*turn.driver, ruling.trace_id, ruling.decision);
}

void test_rights(const WebTurn& turn, const Json& phase_3_result, Hearing& hearing) {
  Ruling& ruling = hearing.ruling;
  hearing.argument_audit = _audit_rule_argument(ruling.maxim, turn.session.build_full_context(AUDIT_WINDOW));
  test_step("[PHYSICS ERROR]: ", ruling, [&] { run_moral_test(turn, phase_3_result, ruling); });
  // The rights check needs the ratings of the moral test, so without them the failure stands as
  // the outcome.
  if (!ruling.was_tested()) return;

  // The moral test's decision is put aside first, so that a rights check that throws can't leave
  // it standing as the verdict on rights.
  ruling.decision = Verdict::TRANSDUCER_ERROR;
  test_step("[RIGHTS CHECK ERROR]: ", ruling, [&] {
    hearing.rights = compute_org_verdict(turn.session.contributor_tag, *turn.driver, ruling.findings.impact_list);
    ruling.decision = hearing.rights.verdict;
  });
  // Without a rights verdict, the score of the moral test is dropped too.
  if (!ruling.was_tested()) ruling.ie_score.reset();
}

std::string rights_counsel(const WebTurn& turn, const Hearing& hearing) {
  const Ruling& ruling = hearing.ruling;
  const std::string counsel = generate_rights_conflict_response({
      .formal_maxim = ruling.maxim,
      .latent_end = text::or_else(ruling.latent_end, UNSTATED_END),
      .conflicts = hearing.rights.conflicts,
      .user_input = text::or_else(turn.session.case_context, ruling.maxim),
      .ks_fractions = hearing.rights.ks_fractions,
      .verdict = ruling.decision,
  });
  // A marker anywhere drops the whole line: "Error: timed out" goes, while "an error of judgement"
  // stays, having no colon.
  const auto is_counsel = [](const std::string& line) {
    return !text::contains_any(text::upper(line), FOOTER_MARKERS);
  };
  return text::strip(text::join(lists::filter(text::lines(counsel), is_counsel), "\n"));
}

std::string counsel_on(const WebTurn& turn, const Hearing& hearing) {
  const Ruling& ruling = hearing.ruling;
  switch (counsel_for(ruling.decision, hearing.rights)) {
    case CounselKind::ADJUDICATION:
      // This is more than text: it takes the state to arm the loop in which a later turn can
      // propose an alternative.
      return arm_alternative_loop(turn.state, ruling.maxim, hearing.rights, ruling.latent_end);
    case CounselKind::RIGHTS:
      return rights_counsel(turn, hearing);
    case CounselKind::VETO:
      return veto_counsel(ruling, turn.session, turn.input, turn.context_block);
    default:
      return "";
  }
}

}  // namespace

Hearing hear(const WebTurn& turn, const Json& phase_3_result) {
  Hearing hearing{.ruling{.maxim = json::text(phase_3_result, "formal_maxim"),
                          .latent_end = json::text(phase_3_result, "latent_end"),
                          .ci_finding = json::text(phase_3_result, "voice_response")}};
  if (is_organisation(turn.session)) {
    test_rights(turn, phase_3_result, hearing);
  } else {
    test_maxim(turn, phase_3_result, hearing.ruling);
  }
  // A failure in the counsel is caught apart from the tests, so the decision already reached is
  // kept.
  hearing.ruling.counsel =
      counsel_or_why_not([&] { return counsel_on(turn, hearing); },
                         [](std::string_view error) { console::line("[VOICE SYNTHESIS ERROR]: {}", error); });
  return hearing;
}

}  // namespace orrivane
