#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The personal graphs kept on this machine: copy, list and delete them.
http::Routes identity_routes();

/// Organisation groups: create, join, leave and administer them with the admin key.
http::Routes group_routes();

}  // namespace orrivane
