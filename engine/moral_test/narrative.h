#pragma once

#include <string>
#include <string_view>

#include "physics/impact.h"

namespace orrivane {

/// A forensic account of what the ratings found. It is written once they are final, so that they ground the prose and
/// never the reverse. A failed call gives a fixed sentence.
std::string generate_consequence_narrative(std::string_view maxim, const ImpactList& impact_list);

}  // namespace orrivane
