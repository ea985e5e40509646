#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The first launch: the person's name and their provider key.
http::Routes setup_routes();

}  // namespace orrivane
