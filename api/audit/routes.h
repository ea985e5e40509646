#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The coherence audit of a session's graph and its findings, the calibration of the verdicts, and a person's check
/// of how a verdict read their maxim. A session keeps its findings in memory only.
http::Routes audit_routes();

}  // namespace orrivane
