#pragma once

#include <optional>
#include <string>

#include "graph_store/driver.h"

namespace orrivane {

/// The graph's situation brief, to open a session with. Nothing when there is nothing to report, when the graph is
/// simply stable, or on a failure, which is printed. It makes no model call.
std::optional<std::string> generate_morning_brief(KuzuDriver& driver);
/// The same from a situation brief already drawn, as the session's opening draws it for its context block too.
std::optional<std::string> morning_brief_from(const std::optional<std::string>& situation);

}  // namespace orrivane
