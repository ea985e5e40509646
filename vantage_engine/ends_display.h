#pragma once

#include <ostream>

#include "vantage_engine/ends_report.h"

namespace orrivane {

/// Writes the report in colour: the Boughs, then the Roots, each with its five strongest Leaves. In `org_mode` a Leaf
/// is shown with its contributor.
void display_ends_report(std::ostream& out, const EndsReport& report, bool org_mode = false);

}  // namespace orrivane
