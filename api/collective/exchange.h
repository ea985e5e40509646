#pragma once

#include "api/http/route.h"

namespace orrivane {

/// A participant on another installation takes part by two texts: an invite out, an artifact of their own
/// assessment back. The coordinator never opens their graph.
http::Routes exchange_routes();

}  // namespace orrivane
