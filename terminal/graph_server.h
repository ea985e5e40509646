#pragma once

#include <memory>

#include "api/http/server.h"
#include "graph_store/driver.h"

namespace orrivane::graph_server {

/// Serves a read-only map of the graph on port 5173 of this machine, for as long as the result lives. Throws when the
/// port is taken. Without a browser to open, it only serves.
std::unique_ptr<http::Server> launch(const KuzuDriver& driver, bool open_browser);

}  // namespace orrivane::graph_server
