#pragma once

#include "api/http/message.h"

namespace orrivane {

/// The whole service as one handler: every route, the static files and "/openapi.json". Each request starts with no
/// right to call a model. Throws when the static folder is missing.
http::Handler application();

}  // namespace orrivane
