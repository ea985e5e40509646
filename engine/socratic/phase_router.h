#pragma once

#include <string_view>

#include "support/json.h"

namespace orrivane {

/// Runs the phase that comes next on the individual track and returns its record: Phase 1 until `stored_data` holds
/// `facts_stored`, then Phase 2, which extends those facts in place, until it holds a `phase_2_result`, then Phase 3.
Json extract_formal_teleology_phased(std::string_view full_context, Json& stored_data, std::string_view user_input);

}  // namespace orrivane
