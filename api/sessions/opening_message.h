#pragma once

#include <optional>
#include <string>

#include "graph_store/driver.h"
#include "session/session.h"

namespace orrivane {

struct OpeningMessage {
  std::string text;
  std::optional<std::string> refusal;  ///< Why the opening question was not asked: nobody pays for it.
};

/// What a new session shows before its first turn, which may be nothing; it also leaves in the session what the
/// turns will need. A failure is printed and costs only that piece of the text.
OpeningMessage opening_message(OrrivaneSession& session, KuzuDriver& driver);

}  // namespace orrivane
