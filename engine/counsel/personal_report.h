#pragma once

#include <string>

#include "engine/counsel/report_data.h"

namespace orrivane {

/// A person's commitment review, in prose that names no scores. Empty when the model fails.
std::string _generate_individual_report(const ReportData& data);

}  // namespace orrivane
