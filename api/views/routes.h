#pragma once

#include "api/http/route.h"

namespace orrivane {

/// A graph as the pages show it. None of these writes, calls a model or counts as activity.
http::Routes view_routes();

}  // namespace orrivane
