#pragma once

#include <string>

#include "engine/counsel/report_data.h"

namespace orrivane {

/// Summarises the rights test in `data.last_verdict` without judging it. A test that did not complete is reported as
/// not run, never as clear. Empty when the model fails.
std::string _generate_org_impact_assessment(const ReportData& data);

}  // namespace orrivane
