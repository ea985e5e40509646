#pragma once

#include <string>
#include <string_view>

#include "engine/counsel/report_data.h"

/// What both of an organisation's reports are made of.
namespace orrivane {

/// The group's measures in words, which inform the model and are not to be quoted.
struct GroupNotes {
  std::string coherence;
  std::string cohesion;
  std::string conflict;
};
GroupNotes group_notes(const ReportData& data);

/// Those whom the rights test found fully blocked, or "unknown".
std::string blocked_parties(const RightsRecord& rights);

}  // namespace orrivane
