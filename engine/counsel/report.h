#pragma once

#include <string>

#include "engine/counsel/report_data.h"

namespace orrivane {

/// A graph written up in plain language, with one model call: a person's commitment review, the findings of an
/// organisation's last rights test, or else a governance report. Empty when the model fails.
std::string generate_report_narrative(const ReportData& data);

}  // namespace orrivane
