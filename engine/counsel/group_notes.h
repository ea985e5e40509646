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

/// Those whom a stored rights result names as fully blocked, or "unknown".
std::string blocked_parties(const Json& rights_result);

/// The share that each party keeps, by a stored rights result.
OrderedMap<double> retained_fractions(const Json& rights_result);

}  // namespace orrivane
