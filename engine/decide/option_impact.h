#pragma once

#include <string_view>

#include "engine/decide/assessment.h"

namespace orrivane {

/// Rates one option on the eight Boughs for the person who would commit to it, with no tools: the model sees the
/// option and `context_block`, which the caller built from the graph. The record has no feasibility fields and keeps
/// the name and description as given.
///
/// A failed rating call gives the UNKNOWN record, and so does a reply that can't be read or none of whose entries can;
/// {"impacts": []} is a rating of no effect. Throws what the gateway, physics or the exposure throw.
OptionAssessment assess_option_impact(std::string_view option_name, std::string_view option_desc, KuzuDriver* driver,
                                      std::string_view context_block = "");

}  // namespace orrivane
