#pragma once

#include <string>

#include "api/http/model.h"
#include "support/json.h"

namespace orrivane {

ORRIVANE_MODEL(ReportRequest,
               (std::string, session_id),
               (std::string, mode, "snapshot"),  ///< Exactly "verdict" adds the last verdict; anything else is a snapshot.
               (std::string, concern, ""));

/// A graph written up in plain language, with one model call, beside the readings that it was written from. Reads
/// only. A read of the graph that the store refuses fails the request before the model is asked; a model that fails
/// gives an empty `report`. 400 in verdict mode without a recorded verdict.
Json generate_report(const ReportRequest& request);

}  // namespace orrivane
