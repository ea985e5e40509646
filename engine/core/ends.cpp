/*
 * Maps a track to the ends it rates and turns end ids into readable labels.
 */
#include "engine/core/ends.h"

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

std::span<const std::string_view> rated_ends(Track track) {
  return track == Track::ORGANIZATION ? BOUGH_IDS : ROOT_IDS;
}

// Sets only the id and reason, so the rating itself rests on ImpactItem's defaults.
ImpactList build_null_impact_list(Track track, std::string_view reason) {
  return lists::map(rated_ends(track), [&](std::string_view id) {
    return ImpactItem{.id = std::string(id), .reason = std::string(reason)};
  });
}

std::string bough_label(std::string_view id) { return BOUGH_LABELS.value_or(id, std::string(id)); }

std::string pillar_name(std::string_view id) {
  return manifold_slot(id) ? text::title(text::after(id, "_")) : std::string(id);
}

std::string display_label(std::string_view id) {
  // "BOUGH_" must go before underscores become blanks, or it would no longer match.
  return text::title(text::replace(text::replace(id, "BOUGH_", ""), "_", " "));
}

}  // namespace orrivane
