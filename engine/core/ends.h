#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "graph_store/manifold.h"
#include "physics/impact.h"

/// The basal ends as the engine's steps use them: which a track rates, and what a person sees in place of an id.
namespace orrivane {

/// The Boughs for an organisation's rule, else the Roots.
std::span<const std::string_view> rated_ends(Track track);

/// Every end of the track, rated NEUTRAL for this reason.
ImpactList build_null_impact_list(Track track = Track::INDIVIDUAL, std::string_view reason = "STASIS_FALLBACK");

inline constexpr const auto& ALL_BOUGHS = BOUGH_IDS;
/// "BOUGH_CARE" to "Care", in the order of ALL_BOUGHS.
inline const OrderedMap<std::string> BOUGH_LABELS{
    {"BOUGH_VITALITY", "Vitality"},
    {"BOUGH_POLITEIA", "Politeia"},
    {"BOUGH_CHARACTER", "Character"},
    {"BOUGH_DIALECTIC", "Dialectic"},
    {"BOUGH_CARE", "Care"},
    {"BOUGH_MASTERY", "Mastery"},
    {"BOUGH_AESTHETICS", "Aesthetics"},
    {"BOUGH_UNDERSTANDING", "Understanding"},
};

/// "Care"; any id that is not a Bough's stays as it is.
std::string bough_label(std::string_view id);
/// "Care" and "Justice"; an id outside the manifold stays as it is.
std::string pillar_name(std::string_view id);
/// "Care" and "Root Justice"; any other id is spelled out in the same way.
std::string display_label(std::string_view id);

}  // namespace orrivane
