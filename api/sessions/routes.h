#pragma once

#include "api/http/route.h"

namespace orrivane {

/// Opening a session, and looking after it and its graph.
http::Routes session_routes();

}  // namespace orrivane
