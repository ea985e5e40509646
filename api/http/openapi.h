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

/// How a success body is described whose handler returns plain JSON: its shape varies, and the route's own
/// description says how.
inline constexpr std::string_view UNDECLARED_REPLY =
    "A JSON value whose keys vary with the case: the operation's description says which";

/// The OpenAPI 3.1 description of the routes that aren't hidden.
Json describe_api(const ApiInfo& info, const Routes& routes);

}  // namespace orrivane::http
