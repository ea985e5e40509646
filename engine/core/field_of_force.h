#pragma once

#include <string_view>

#include "graph_store/manifold_map.h"
#include "physics/impact.h"

namespace orrivane {

/// The entry that follows the ends' forces: the mean damage.
inline constexpr std::string_view TOTAL_IE = "total_ie";

/// A text's force on each end, without a model call; negative where it works against the end. A number written in the
/// text, as in "ROOT_JUSTICE: -0.8", is taken as it stands; any other force comes from closeness of meaning and lies
/// between -1 and 1. A text that can't be embedded is reported, and gives TOTAL_IE alone, at 1. Throws
/// std::invalid_argument for an end whose vector has another size.
ImpactMap calculate_teleological_impact(std::string_view proposed_intent, const ManifoldMap& basal_ends);

}  // namespace orrivane
