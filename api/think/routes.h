#pragma once

#include "api/http/route.h"

namespace orrivane {

/// Think: the Build tab's free conversation, from its opening to the Branches that it proposes.
http::Routes think_routes();

}  // namespace orrivane
