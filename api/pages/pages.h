#pragma once

#include <string_view>

#include "api/http/route.h"
#include "support/paths.h"

namespace orrivane {

/// The front end's files, beside the executable.
Path static_folder();

/// A page of the front end that the browser keeps no copy of: one that shows a conversation or takes a key.
http::Response unstored_page(std::string_view file);

/// The browser pages and "/health".
http::Routes page_routes();

}  // namespace orrivane
