#pragma once

#include <string>

#include "graph_store/driver.h"
#include "physics/impact.h"

namespace orrivane {

/// What the box shows of a test that reached a score.
struct VerdictBox {
  double ie_score = 0.0;
  std::string decision = "PERMITTED";
  ImpactMap impact_report;
  OrderedMap<double> influence_report;  ///< An end without an entry has 1.
  std::string proposed_end = "unspecified purpose";
  bool is_orphan = false;      ///< The intent is grounded in nothing.
  std::string voice_response;  ///< Without it, the model is asked for a reflection.
};

/// The terminal's box, with the reflection under it, as plain text. The graph serves only the history of the last ten
/// pulses. Nothing is written, and a failure of the graph or the model only shows in its own line.
std::string format_orrivane_output(const VerdictBox& verdict, KuzuDriver* driver = nullptr);

}  // namespace orrivane
