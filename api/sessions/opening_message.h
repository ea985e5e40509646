#pragma once

#include <string>

#include "graph_store/driver.h"
#include "session/session.h"

namespace orrivane {

/// What a new session shows before its first turn, which may be nothing; it also leaves in the session what the
/// turns will need. A failure is printed and costs only that piece of the text.
std::string opening_message(OrrivaneSession& session, KuzuDriver& driver);

}  // namespace orrivane
