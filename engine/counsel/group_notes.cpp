/*
 * Turns a group's measures into sentences by sorting each into a band with its own wording. The
 * three notes are worked out independently, so a graph too sparse for one of them still gets the
 * other two. Bands are tested from the lowest up, which lets each test state only its upper limit;
 * changing their order would change the wording chosen.
 */
#include "engine/counsel/group_notes.h"

#include "engine/counsel/wording.h"
#include "support/lists.h"

namespace orrivane {
namespace {

// A limit belongs to the band above it: 0.05 is already mild, 0.10 moderate and 0.25 high.
std::string coherence_note(double ie_score) {
  if (ie_score < 0.05) {
    return "The group's active commitments are largely aligned — no significant structural tension detected.";
  }
  if (ie_score < 0.10) {
    return "Mild tension exists between some commitments. Not yet structurally significant but worth monitoring.";
  }
  if (ie_score < 0.25) {
    return "Moderate structural tension. Some commitments are pulling against foundational values in ways that will "
           "compound under pressure.";
  }
  return "High structural tension. The group's active commitments are in significant conflict with their foundational "
         "values. Decisions made under this load are at elevated risk.";
}

std::string cohesion_note(const ReportData::Fiedler& split) {
  // Names the sides only when both have members. Otherwise it adds nothing, and the sentence
  // before it stands alone.
  const auto between_sides = [&](std::string_view lead) -> std::string {
    if (split.side_a.empty() || split.side_b.empty()) return "";
    return fmt::format("{}{} and {}.", lead, text::join(split.side_a, ", "), text::join(split.side_b, ", "));
  };
  // Tested before any comparison, since a missing value is not a zero: it means that nothing could
  // be assessed, not that a split is near.
  if (!split.lambda2) return "Graph is too sparse to assess stakeholder alignment.";
  if (*split.lambda2 < 0.05) {
    return "The group is near a structural split. Two factions are forming with little shared ground." +
           between_sides(" The emerging divide runs between ");
  }
  if (*split.lambda2 < 0.2) {
    return "Stakeholder alignment is moderate. A fault line is present — some parties share little foundational common "
           "ground." +
           between_sides(" Tension is most visible between ");
  }
  return "Stakeholder alignment is robust. No structural split is imminent under current conditions.";
}

std::string conflict_note(const ReportData& data) {
  const std::int64_t edges = data.hinders_total;
  if (edges == 0) return "No structural conflicts between stakeholder commitments are registered.";
  if (edges < 5) {
    return fmt::format("Minor cross-stakeholder friction detected ({} conflict edges). Manageable at current scale.",
                       edges);
  }
  // From five edges on, at most three pairs are named, while the count given is the total. With 7
  // edges the note says 7, however few pairs follow it.
  const auto pairs =
      lists::map(lists::first(data.hinders_pairs, 3), [](const auto& pair) { return pair.a + " vs " + pair.b; });
  return fmt::format("Significant cross-stakeholder conflict ({} conflict edges). Primary tensions: {}.", edges,
                     text::join(pairs, "; "));
}

}  // namespace

GroupNotes group_notes(const ReportData& data) {
  return {.coherence = coherence_note(data.ie_score),
          .cohesion = cohesion_note(data.fiedler),
          .conflict = conflict_note(data)};
}

std::string blocked_parties(const RightsRecord& rights) {
  // The fallback comes last, so it judges what `spoken_name` returns and not the list itself.
  return text::or_else(spoken_name(text::join(rights.affected_agents, ", ")), "unknown");
}

}  // namespace orrivane
