#pragma once

#include "api/http/route.h"
#include "support/paths.h"

namespace orrivane {

/// The front end's files, beside the executable.
Path static_folder();

/// The browser pages and "/health".
http::Routes page_routes();

}  // namespace orrivane
