#pragma once

#include <string>
#include <string_view>

#include "physics/rights.h"

/// The two texts of the public demonstration, in which the Merry Men decide how to govern their stores. The model sees
/// none of the test's numbers. Each text is empty when the call fails.
namespace orrivane {

/// Explains the verdict in plain language, and recommends nothing.
std::string generate_rights_demo_narrative(std::string_view proposed_rule, const RightsResult& verdict_result,
                                           const ImpactList& impact_list);

/// A rule that spreads the burden, in the light of the verdict on the visitor's last one.
std::string suggest_rights_demo_rule(std::string_view previous_verdict = "");

}  // namespace orrivane
