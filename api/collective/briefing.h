#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The coordinator's short dialogue on the project's situation, and the brief it leaves as the project's description.
http::Routes briefing_routes();

}  // namespace orrivane
