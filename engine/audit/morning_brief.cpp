/*
 * Draws the individual track's situation brief and hands on its wording for the person, unless the
 * model's wording reads as untroubled.
 */
#include "engine/audit/morning_brief.h"

#include "engine/briefs/situation_brief.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

std::optional<std::string> generate_morning_brief(KuzuDriver& driver) {
  std::optional<SituationBrief> brief;
  // A throw leaves the brief unset, which morning_brief_from turns into no brief.
  guarded("[MORNING BRIEF]: Failed — ", [&] { brief = draw_graph_situation(&driver, Track::INDIVIDUAL); });
  return morning_brief_from(brief);
}

std::optional<std::string> morning_brief_from(const std::optional<SituationBrief>& situation) {
  if (!situation) return std::nullopt;
  // Lowered, so the word checks ignore case.
  const std::string wording = text::lower(situation->for_model);
  const bool untroubled = text::contains(wording, "stable") && !text::contains_any(wording, {"fragile", "strain"});
  if (untroubled || situation->for_person.empty()) return std::nullopt;
  return situation->for_person;
}

}  // namespace orrivane
