#pragma once

#include <ostream>

#include "vantage_engine/tension_report.h"

namespace orrivane {

/// Writes the report in colour: every pair of members, the eight most suppressed ends and the five worst paths.
void display_tension_report(std::ostream& out, const TensionReport& report);

}  // namespace orrivane
