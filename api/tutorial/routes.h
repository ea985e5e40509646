#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The guided first walk through the Boughs.
http::Routes tutorial_routes();

}  // namespace orrivane
