#pragma once

#include "api/http/route.h"

namespace orrivane {

/// Where a graph stands, its report, its wipe, and the operator's list of sessions.
http::Routes health_routes();

}  // namespace orrivane
