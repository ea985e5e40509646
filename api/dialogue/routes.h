#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The dialogue that leads to a verdict, with its commands.
http::Routes dialogue_routes();

}  // namespace orrivane
