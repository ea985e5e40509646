#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The Nerova tab: the guide chat's turns, its live thread, its archives and the switch that stops its recording.
http::Routes guide_routes();

}  // namespace orrivane
