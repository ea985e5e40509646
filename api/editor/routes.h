#pragma once

#include "api/http/route.h"

/// The graph editor. A request is refused in a fixed order, and always before its first write: the session (404), the
/// owner (403), the lock (423), then what it asks for (400, 422). An id that names nothing is no error, except where a
/// route has to read that Leaf.
namespace orrivane {

http::Routes leaf_routes();
/// The edges that start at a Leaf.
http::Routes wiring_routes();
http::Routes branch_routes();
http::Routes subtask_routes();

}  // namespace orrivane
