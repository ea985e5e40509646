#pragma once

#include "api/http/route.h"

namespace orrivane {

/// The Explorer: the conversation in which a person builds their Branches.
http::Routes explorer_routes();

}  // namespace orrivane
