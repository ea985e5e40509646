/*
 * Chooses who writes the report from the track and the mode, and writes the governance report
 * itself. That report is one prompt, filled from short notes that are each built from the same
 * data, with the coherence, cohesion and conflict notes coming from group_notes. The verdict parts
 * are left blank unless the report is about an existing verdict.
 */
#include "engine/counsel/report.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/counsel/group_notes.h"
#include "engine/counsel/personal_report.h"
#include "engine/counsel/prompts.h"
#include "engine/counsel/rights_report.h"
#include "engine/counsel/wording.h"
#include "support/lists.h"

namespace orrivane {
namespace {

// A party that keeps less than this share is named as burdened; one that keeps exactly 0.7 is not.
constexpr double BURDENED_BELOW = 0.7;

// Takes the first three keys as they come and sorts nothing, so the sentence relies on the
// heaviest pillars coming first.
std::string focus_note(const ReportData& data) {
  const auto names = lists::map(lists::first(data.pillar_loading.keys(), 3), pillar_name);
  if (names.empty()) return "No active commitments registered — graph is effectively empty.";
  return fmt::format("Organizational energy is concentrated in: {}.", text::join(names, ", "));
}

// Follows the participant list and not the map. A participant missing from the map is shown with
// "no domains mapped", and a map entry for anyone not on the list is not shown.
std::string coverage_note(const ReportData& data) {
  if (data.coverage_summary.empty()) return "No participant domain coverage data available.";
  const auto lines = lists::map(data.participants, [&](const std::string& participant) {
    const std::string domains = text::join(data.coverage_summary.value_or(participant, {}), ", ");
    return fmt::format("  {}: {}", participant, text::or_else(domains, "no domains mapped"));
  });
  return "Declared domain coverage per participant:\n" + text::join(lines, "\n");
}

// Blanks are dropped after the first five are taken, so older verdicts don't fill the gaps and
// fewer than five may appear.
std::string history_note(const ReportData& data) {
  std::vector<std::string> verdicts = lists::first(data.history, 5);
  std::erase(verdicts, "");
  return verdicts.empty() ? "" : fmt::format("Recent decision outcomes: {}.", text::join(verdicts, ", "));
}

// A full block takes precedence: once one is found, the text names the blocked parties and the
// shares are not looked at. Verdicts outside the five codes get no rights note.
std::string rights_note(std::string_view verdict, const RightsRecord& rights) {
  if (!text::is_one_of(verdict,
                       {"RIGHTS_CONFLICT", "STRUCTURAL_EXCLUSION", "DISPROPORTIONATE", "ASYMMETRIC", "COEXISTS"})) {
    return "";
  }
  if (rights.iis_found) {
    return prompts::report_governance_exclusion.fill({{"verdict", verdict}, {"agents", blocked_parties(rights)}});
  }
  // With shares of 0.65 and 0.8, only the first party is named. If none falls below the limit, the
  // "Most burdened" phrase is left out whole.
  std::vector<std::string> burdened;
  for (const auto& [party, fraction] : rights.ks_fractions) {
    if (fraction < BURDENED_BELOW) burdened.push_back(spoken_name(party));
  }
  return prompts::report_governance_burden.fill({
      {"verdict", verdict},
      {"delta", fmt::format("{:.3f}", rights.ks_delta)},
      {"most_burdened", burdened.empty() ? "" : fmt::format("Most burdened: {}. ", text::join(burdened, ", "))},
  });
}

std::string verdict_context(const LastVerdict& last_verdict) {
  const std::string& verdict = last_verdict.verdict;
  return prompts::report_governance_verdict.fill({
      {"maxim", last_verdict.formal_maxim},
      {"verdict", verdict},
      {"finding", text::first(last_verdict.ci_finding, 500)},
      {"rights", rights_note(verdict, last_verdict.rights_result.value_or(RightsRecord{}))},
  });
}

std::string concern_block(std::string_view concern) {
  if (!concern.empty()) return prompts::report_governance_concern.fill({{"concern", concern}});
  return "\nNo specific concern was provided. Give a general assessment of the group's current situation.\n";
}

// The heading name falls back from the group to the contributor, then to "individual".
std::string governance_report(const ReportData& data) {
  const GroupNotes notes = group_notes(data);
  const std::string prompt = prompts::report_governance.fill({
      {"coherence", notes.coherence},
      {"cohesion", notes.cohesion},
      {"conflict", notes.conflict},
      {"focus", focus_note(data)},
      {"history", history_note(data)},
      {"coverage", coverage_note(data)},
      {"verdict_context", data.reports_on_verdict() ? verdict_context(data.last_verdict) : ""},
      {"group", text::or_else(data.group, text::or_else(data.contributor, "individual"))},
      {"date", data.date},
      {"track", data.orrivane_mode == Track::ORGANIZATION ? "Organizational governance" : "Individual"},
      {"concern", concern_block(text::strip(data.concern))},
      {"verdict_section", data.reports_on_verdict() ? prompts::report_governance_interpretation.fill() : ""},
  });
  return text::strip(call_llm_text(prompt, {.max_tokens = 3000, .temperature = 0.5, .thinking = Thinking::MEDIUM}));
}

}  // namespace

// The individual track is settled first, whatever the mode. An organisation in VERDICT mode whose
// record is still empty fails the second test and gets the governance report.
std::string generate_report_narrative(const ReportData& data) {
  if (data.orrivane_mode == Track::INDIVIDUAL) return _generate_individual_report(data);
  if (data.orrivane_mode == Track::ORGANIZATION && data.reports_on_verdict())
    return _generate_org_impact_assessment(data);
  return governance_report(data);
}

}  // namespace orrivane
