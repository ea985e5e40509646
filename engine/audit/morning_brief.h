#pragma once

#include <optional>
#include <string>

#include "graph_store/driver.h"

namespace orrivane {

/// The graph's situation brief, to open a session with. Nothing when there is nothing to report, when the graph is
/// simply stable, or on a failure, which is printed. It makes no model call.
std::optional<std::string> generate_morning_brief(KuzuDriver& driver);

}  // namespace orrivane
