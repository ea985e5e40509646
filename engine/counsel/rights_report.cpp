/*
 * Turns the last rights verdict into a written report by filling one prompt and sending it to the
 * model. Small helpers each put one part of the stored record into words, and the entry function
 * at the end sets these texts into the slots of the template. The verdict name and the rights
 * record together choose the finding, with the verdict looked at first. No state is kept between
 * calls, and the model is asked once, after the whole prompt is ready.
 */
#include "engine/counsel/rights_report.h"

#include "engine/core/gateway.h"
#include "engine/counsel/group_notes.h"
#include "engine/counsel/prompts.h"
#include "engine/counsel/wording.h"
#include "engine/socratic/self_defense.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/number.h"

namespace orrivane {
namespace {

// Keyed by the verdict's name, because the stored record holds the verdict as text. A name that is
// not listed here still reaches the prompt, in its raw form.
const OrderedMap<std::string_view> VERDICT_LABELS{
    {"COEXISTS", "COEXISTS — proposed rule is approximately proportional in its burden distribution"},
    {"ASYMMETRIC", "ASYMMETRIC — proposed rule imposes measurably uneven burden (δ > 0.10)"},
    {"DISPROPORTIONATE", "DISPROPORTIONATE — proposed rule imposes severely uneven burden (δ > 0.50)"},
    {"STRUCTURAL_EXCLUSION",
     "STRUCTURAL EXCLUSION — proposed rule eliminates all freedom paths for at least one stakeholder"},
    {"RIGHTS_CONFLICT", "RIGHTS CONFLICT (legacy) — proposed rule structurally blocks at least one stakeholder"},
    {"HARD_VETO", "HARD VETO — proposed rule cannot be permitted under current conditions"},
};

// Three texts that have to agree with each other, so `findings_of` builds them together for each
// case.
struct Findings {
  std::string iis_label;
  std::string iis_text;
  std::string burden;
};

// A fraction is the share of access that is kept, so the share lost is its complement: 0.75 is
// reported as 25%.
std::string burden_text(const RightsRecord& rights) {
  std::vector<std::string> lines;
  // Ascending order of what is kept puts the party that loses the most at the top.
  for (const auto& [party, fraction] : rights.ks_fractions.sorted_by_value(std::less{})) {
    lines.push_back(fmt::format("  {}: {}% of declared domain access disrupted", spoken_name(party),
                                number::nearest((1.0 - fraction) * 100)));
  }
  // With no fractions the joined text is empty, and the fixed line keeps the slot from being
  // blank.
  return text::or_else(text::join(lines, "\n"), "  No disruption computed (no Bough interference detected).");
}

// The verdict is tested before the record. The caller puts a default record in place of an absent
// one, so reading `iis_found` first could present a test that did not complete as a finding.
Findings findings_of(std::string_view verdict, const RightsRecord& rights) {
  if (verdict == name_of(Verdict::TRANSDUCER_ERROR)) {
    const std::string no_finding = "The rights test did not complete; no finding was made.";
    return {.iis_label = "NOT RUN", .iis_text = no_finding, .burden = no_finding};
  }
  // The blocked parties are named in the text itself, while the burden lines cover every party
  // that has a fraction.
  if (rights.iis_found) {
    return {
        .iis_label = "CONFLICT DETECTED",
        .iis_text = "The proposed action eliminates every registered domain path for the following stakeholder(s): " +
                    blocked_parties(rights) +
                    ". This is a total closure — not a reduction — and constitutes a structural rights conflict "
                    "regardless of the proposer's intent.",
        .burden = burden_text(rights),
    };
  }
  // "CLEAR" speaks only of total closure. A verdict such as ASYMMETRIC can stand beside it, and
  // then the burden lines carry the uneven part.
  return {
      .iis_label = "CLEAR",
      .iis_text =
          "No stakeholder's declared action-space is completely eliminated by the proposed rule. Every affected party "
          "retains at least one registered domain path.",
      .burden = burden_text(rights),
  };
}

// A slot that is missing or holds nothing truthy takes the fallback; other values are turned into
// plain text, whatever their JSON type.
std::string slot_text(const Json& slots, std::string_view key, std::string_view fallback) {
  return json::truthy(slots, key) ? json::plain_text(json::at(slots, key)) : std::string(fallback);
}

// The slot may hold a list or a single value. The list ["nurses", "patients"] becomes "nurses,
// patients", and a lone "nurses" stays as it is. An empty list and an absent slot both end as "not
// specified".
std::string affected_parties(const Json& slots) {
  const std::string listed = text::join(lists::map(json::list(slots, "affected"), json::plain_text), ", ");
  return text::or_else(json::at(slots, "affected").is_array() ? listed : slot_text(slots, "affected", ""),
                       "not specified");
}

// `section` stays empty when the audit found nothing, so that the line and the section it points
// to appear or vanish together.
struct AuditWording {
  std::string line;
  std::string section;
};

AuditWording audit_wording(std::string_view audit) {
  const std::optional<std::string> finding = audit_finding(audit);
  if (!finding) return {.line = "Cleared — no logical or feasibility issues identified."};
  return {.line = "Issues identified — see ARGUMENT AUDIT section: " + *finding,
          .section = prompts::report_rights_audit.fill()};
}

std::string concern_line(std::string_view concern) {
  if (concern.empty()) return "";
  return fmt::format("\nThis report was requested in connection with the following concern: \"{}\"\n", concern);
}

// The first bullet is written by hand, because the join puts its separator only between claims:
// "a" and "b" give "  - a" and "  - b" on two lines.
std::string disputes_block(const std::vector<std::string>& claims) {
  if (claims.empty()) return "";
  return prompts::report_rights_claims.fill({{"claims", "  - " + text::join(claims, "\n  - ")}});
}

std::string source_note(const LastVerdict& last_verdict) {
  // A count of zero stands for no recorded time. It is tested below before formatting, or the
  // report would show the clock's epoch as the date of the verdict.
  const std::chrono::milliseconds stamp{last_verdict.timestamp_ms};
  return prompts::report_rights_source.fill({
      {"proposer", text::or_else(spoken_name(last_verdict.contributor), "an unspecified proposer")},
      {"date", stamp.count() == 0 ? "an earlier date" : clock::format_local(clock::DATE, clock::Time(stamp))},
  });
}

}  // namespace

std::string _generate_org_impact_assessment(const ReportData& data) {
  const Json& slots = data.last_verdict.org_slots;
  const std::string& verdict = data.last_verdict.verdict;
  // The rule fills its own slot and also serves as the action when the slots name none.
  const std::string& rule = data.last_verdict.formal_maxim;
  const GroupNotes notes = group_notes(data);
  const Findings findings = findings_of(verdict, data.last_verdict.rights_result.value_or(RightsRecord{}));
  const AuditWording audit = audit_wording(data.last_verdict.argument_audit);
  // Optional parts are passed as empty texts rather than left out, so each slot gets a value on
  // every path. The source note is added only for a verdict taken from history.
  const std::string prompt = prompts::report_rights.fill({
      {"source", data.verdict_source == VerdictSource::HISTORY ? source_note(data.last_verdict) : ""},
      {"coherence", notes.coherence},
      {"cohesion", notes.cohesion},
      {"conflict", notes.conflict},
      {"audit", audit.line},
      {"role", slot_text(slots, "role", "unspecified")},
      {"action", slot_text(slots, "action", rule)},
      {"conditions", slot_text(slots, "conditions", "under any circumstances")},
      {"affected", affected_parties(slots)},
      {"rule", rule},
      {"verdict", VERDICT_LABELS.value_or(verdict, verdict)},
      {"concern", concern_line(text::strip(data.concern))},
      {"disputes", disputes_block(data.contested_claims)},
      {"iis_label", findings.iis_label},
      {"iis_text", findings.iis_text},
      {"burden", findings.burden},
      {"audit_section", audit.section},
      {"disputes_section", data.contested_claims.empty() ? "" : prompts::report_rights_disputes.fill()},
      {"date", data.date},
  });
  return text::strip(call_llm_text(prompt, {.max_tokens = 4000, .temperature = 0.4, .thinking = Thinking::MEDIUM}));
}

}  // namespace orrivane
