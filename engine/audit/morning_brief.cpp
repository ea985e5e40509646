#include "engine/audit/morning_brief.h"

#include "engine/briefs/situation_brief.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

std::optional<std::string> generate_morning_brief(KuzuDriver& driver) {
  std::optional<std::string> brief;
  guarded("[MORNING BRIEF]: Failed — ", [&] { brief = generate_graph_situation_brief(&driver, Track::INDIVIDUAL); });
  return morning_brief_from(brief);
}

std::optional<std::string> morning_brief_from(const std::optional<std::string>& situation) {
  const std::string brief = situation.value_or("");
  const std::string wording = text::lower(brief);
  const bool untroubled = text::contains(wording, "stable") && !text::contains_any(wording, {"fragile", "strain"});
  if (brief.empty() || untroubled) return std::nullopt;
  return brief;
}

}  // namespace orrivane
