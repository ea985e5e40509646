#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The ends a project serves: proposed by a member, filed under a Bough by the model, then ratified, contested or
/// abstained from by the members.
http::Routes project_end_routes();

}  // namespace orrivane
