#pragma once

#include <optional>
#include <string_view>

#include "graph_store/driver.h"

/// The terminal's panel after an organisation's verdict: how the rule falls on each stakeholder.
namespace orrivane {

/// Each stakeholder whose `conflicts` in a RightsResult are negative on average, with the size of that average, to 4
/// places and highest first.
OrderedMap<double> get_perspectival_breakdown(const Json& rights_result);

/// Prints the panel and returns its figure, to 4 places. With a `ks_delta` it shows the freedom that each agent keeps,
/// and that distance is the figure. Without, it shows the breakdown, and the figure blends it with `global_ie`.
double display_perspectival_heat_map(std::string_view contributor, double global_ie,
                                     const OrderedMap<double>& breakdown, std::string_view verdict,
                                     std::optional<double> ks_delta = std::nullopt,
                                     const OrderedMap<double>& ks_fractions = {});

/// Prints the panel that suits a RightsResult, and returns the figure for `_stamp_manifoldpoint`.
double post_verdict_analysis(std::string_view contributor, std::string_view verdict, double global_ie,
                             const Json& rights_result);

/// Notes the proposer and the panel's figure on the verdict's own record, once that is written; on no other point, and
/// on none when the id names none. A failure is printed, not thrown.
void _stamp_manifoldpoint(KuzuDriver& driver, std::string_view record_id, std::string_view contributor,
                          double perspectival_ie);

}  // namespace orrivane
