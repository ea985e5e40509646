#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/records/tension_stats.h"
#include "engine/briefs/pattern_digest.h"

/// What the model makes of a person's recurring tension, kept in their graph. Each writer makes at most one call.
/// Without enough events or a usable answer it returns nothing and the old digest stays; a failure to store the new
/// one is printed, and it is still returned. A reader gives nothing for a digest that is missing, stale or unreadable.
namespace orrivane {

/// A sentence or two that name the Boughs which keep coming under strain.
std::optional<std::string> generate_tension_locus_synthesis(KuzuDriver& driver, std::string_view db_path);
std::optional<std::string> read_tension_locus_digest(KuzuDriver& driver, std::int64_t max_age_ms = DIGEST_LIFETIME_MS);

/// Whether a tension would outlast unlimited time, money and health.
enum class TensionKind { PRINCIPLED_CONFLICT, CIRCUMSTANTIAL_CONSTRAINT };
constexpr auto names_of(TensionKind) { return std::array{"PRINCIPLED_CONFLICT", "CIRCUMSTANTIAL_CONSTRAINT"}; }

struct TensionClassification {
  BoughPair boughs;
  TensionKind classification = TensionKind::PRINCIPLED_CONFLICT;
  std::string rationale;  ///< The whole reply, when that has no line for it.
};
ORRIVANE_TO_JSON(TensionClassification, boughs, classification, rationale)

/// Of the most frequent pair of Boughs.
std::optional<TensionClassification> classify_tension_locus(KuzuDriver& driver, std::string_view db_path);
/// The stored record, unchecked.
std::optional<Json> read_tension_classification_digest(KuzuDriver& driver,
                                                       std::int64_t max_age_ms = DIGEST_LIFETIME_MS);

}  // namespace orrivane
