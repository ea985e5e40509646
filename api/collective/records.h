#pragma once

#include "api/http/route.h"

namespace orrivane {

/// Creating, listing and reading projects, their options and decisions, and the summaries members compare.
http::Routes project_record_routes();

}  // namespace orrivane
