#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"
#include "physics/impact.h"

namespace orrivane {

/// What a later report needs to tell of a verdict without its session.
struct PulseDetails {
  std::string verdict;
  /// For a person, the strain on each end. For an organisation, the blocked agents at 0.0 when `iis_found`, and
  /// otherwise the share that each agent keeps.
  OrderedMap<double> pillar_strain;
  std::string maxim_text;
  std::string contributor;
  std::vector<std::string> attributed_end_ids;  ///< Contesting one of these ends invalidates the pulse.
  ImpactList impact_list;
  bool iis_found = false;
  std::string argument_audit;
};

/// Records one verdict as a new `MetabolicPulse`. Throws GraphError, or std::invalid_argument for a number that is
/// not finite; nothing is written then.
void log_metabolic_pulse(KuzuDriver& driver, double ie_score, const PulseDetails& details = {});

}  // namespace orrivane
