#pragma once

#include <optional>
#include <string>

#include "engine/core/track.h"

namespace orrivane {

struct HudOptions {
  double delta = 0.0;  ///< The predicted change of the score.
  std::string status = "APPROVED";
  std::string strain_info;         ///< The sensory line, if any.
  std::optional<double> ks_delta;  ///< Shown in place of the score, on the organisation track only.
  Track track = Track::INDIVIDUAL;
};

/// Prints the coloured telemetry box that follows a verdict in the terminal.
void print_orrivane_hud(double ie_score, const HudOptions& options = {});

}  // namespace orrivane
