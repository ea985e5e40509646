#pragma once

#include "api/http/route.h"

namespace orrivane {

/// A group's collective decision: the project, its options, ends and decisions, the exchange of invites and
/// artifacts with participants elsewhere, and the rights verdict. Project routes take no session: the service
/// listens on loopback and has no login; a session id only says who pays for a model call.
http::Routes collective_routes();

}  // namespace orrivane
