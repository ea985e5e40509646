#pragma once

#include "api/http/message.h"
#include "support/paths.h"

/// Middleware. Each layer is a handler that wraps the next one.
namespace orrivane::http {

/// Turns a thrown Error into its reply, and any other exception into a printed line and status 500.
Handler with_error_replies(Handler next);

/// Lets pages of every origin call, without credentials, and answers their preflight requests.
Handler with_cors(Handler next);

/// Serves "/<segment>/..." from the files in `folder`. Nothing outside it is reachable, by ".." or by a link.
/// Throws when the folder is missing.
Handler with_static_files(std::string segment, const Path& folder, Handler next);

/// A file, with the media type of its extension. Throws when it can't be read.
Response file_reply(const Path& path);

}  // namespace orrivane::http
