#pragma once

#include "api/http/route.h"

namespace orrivane {

/// What the group's assessments say across everyone: an option's rights verdict, and the ends no option serves.
http::Routes verdict_routes();

}  // namespace orrivane
