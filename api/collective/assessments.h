#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The group's assessments on this server: the readiness of every graph, every participant's ratings, a participant's
/// own sealed assessment of an invite, and the fit of tasks to people.
http::Routes assessment_routes();

}  // namespace orrivane
