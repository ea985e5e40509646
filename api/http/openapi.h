#pragma once

#include <string>

#include "api/http/route.h"

namespace orrivane::http {

struct ApiInfo {
  std::string title;
  std::string version;
  std::string description;
};
ORRIVANE_TO_JSON(ApiInfo, title, version, description)

/// The OpenAPI 3.1 description of the routes that aren't hidden.
Json describe_api(const ApiInfo& info, const Routes& routes);

}  // namespace orrivane::http
