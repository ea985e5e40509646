#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/track.h"
#include "engine/moral_test/exposure.h"
#include "physics/impact.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"

namespace orrivane {

/// One end that a transduction did not leave neutral.
struct TransductionRating {
  std::string id;
  Severity severity = Severity::NEUTRAL;
  double v = 0.0;  ///< The weight of the severity, without its sign.
};
ORRIVANE_TO_JSON(TransductionRating, id, severity, v)

/// What a session keeps of the transduction behind its most recent verdict on the individual track.
struct LastTransduction {
  Track track = Track::INDIVIDUAL;
  std::vector<TransductionRating> ratings;
  std::vector<Distress> cascade_top;  ///< The strongest few.
  std::optional<double> ie;           ///< To 4 places; absent when no score was reached.
  Verdict verdict = Verdict::TRANSDUCER_ERROR;
  PersonalExposure pc_personal;  ///< Its score to 4 places.
};
ORRIVANE_TO_JSON(LastTransduction, track, ratings, cascade_top, ie, verdict, pc_personal)

}  // namespace orrivane
