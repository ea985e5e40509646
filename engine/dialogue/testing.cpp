/*
 * Prepares the input of a moral test and turns its outcome into what follows: the kind of counsel,
 * the strain map and the logged pulse. A rule goes through `test_rule`, whose RightsResult then
 * decides its counsel and fills its pulse. A maxim has no RightsResult, so its pulse takes the
 * score it is given and a strain calculated through the driver.
 */
#include "engine/dialogue/testing.h"

#include "engine/core/measures.h"
#include "engine/core/pulse.h"
#include "engine/moral_test/transducer.h"
#include "engine/organisation/rights_verdict.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

Json physics_extraction_of(const Json& phase_3_result) {
  const std::string maxim = json::text(phase_3_result, "formal_maxim");
  // Falls back twice: to the maxim when there is no latent end, and to UNSTATED_END when there is
  // no maxim either.
  const std::string end = text::or_else(json::text(phase_3_result, "latent_end"), text::or_else(maxim, UNSTATED_END));
  Json extraction = phase_3_result;
  extraction.update({{"proposed_end", end}, {"structural_maxim", maxim}, {"maxim_complete", true}});
  return extraction;
}

// “rights Keep promises” gives RIGHTS with “Keep promises”; “Keep promises” alone has no mode word
// and is a VIRTUE test of the whole text.
TestArgument parse_test_argument(std::string_view argument) {
  const std::vector<std::string> words = text::words(argument);
  const std::string mode = words.empty() ? "" : text::lower(words.front());
  if (mode != "virtue" && mode != "rights") return {.maxim = text::strip(argument)};
  // Cuts at the word as it was typed, not at its lower-case form, so that “Rights” is found too.
  return {.mode = mode == "rights" ? TestMode::RIGHTS : TestMode::VIRTUE,
          .maxim = text::strip(text::after(argument, words.front()))};
}

Json direct_test_analysis(std::string_view maxim) {
  return {{"formal_maxim", maxim}, {"latent_end", nullptr},  {"entities", Json::array()},
          {"is_affirmed", true},   {"maxim_complete", true}, {"phase_complete", true}};
}

RightsTest test_rule(std::string_view rule, std::string_view proposer_id, KuzuDriver& driver,
                     std::optional<ImpactList> ratings) {
  // Ratings that are passed in replace the extraction altogether. This step comes first because
  // the verdict is computed from the list.
  if (!ratings) ratings = extract_impacted_ends(rule, {.track = Track::ORGANIZATION}).impact_list;
  return {.impact_list = *ratings, .rights = compute_org_verdict(proposer_id, driver, *ratings)};
}

CounselKind counsel_for(Verdict decision, const RightsResult& rights) {
  switch (decision) {
    case Verdict::APPROVED:
    case Verdict::TRANSDUCER_ERROR:
      return CounselKind::NONE;
    case Verdict::SOFT_FAIL:
    case Verdict::HARD_VETO:
      return CounselKind::VETO;
    case Verdict::STRUCTURAL_EXCLUSION:
      return rights.iis_found ? CounselKind::ADJUDICATION : CounselKind::VETO;
    // A verdict added to the enum gets RIGHTS counsel unless it is given a case above.
    default:
      return CounselKind::RIGHTS;
  }
}

// When `iis_found` is set the fractions are not read, and each affected agent gets 0.0. Otherwise
// a fraction of 0.12346 is kept as 0.1235.
OrderedMap<double> org_strain_map(const RightsResult& rights) {
  OrderedMap<double> strain;
  if (rights.iis_found) {
    for (const std::string& agent : rights.affected_agents) strain[agent] = 0.0;
  } else {
    for (const auto& [agent, fraction] : rights.ks_fractions) strain[agent] = number::round(fraction, 4);
  }
  return strain;
}

void log_verdict_pulse(KuzuDriver& driver, Track track, const VerdictPulse& pulse) {
  // A null pointer marks a maxim. When it is set, neither `ie_score` nor `track` is read.
  const RightsResult* rights = pulse.rights;
  log_metabolic_pulse(driver, rights ? rights->ks_delta : pulse.ie_score,
                      {.verdict = std::string(name_of(pulse.decision)),
                       .pillar_strain = rights ? org_strain_map(*rights) : calculate_pillar_strain(driver, track),
                       .maxim_text = pulse.maxim,
                       .contributor = pulse.contributor,
                       .attributed_end_ids = pulse.attributed_end_ids,
                       .impact_list = pulse.impact_list,
                       .iis_found = rights && rights->iis_found,
                       .argument_audit = pulse.argument_audit});
}

}  // namespace orrivane
