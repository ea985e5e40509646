#pragma once

#include <optional>
#include <string>

#include "engine/briefs/situation_brief.h"
#include "graph_store/driver.h"

namespace orrivane {

/// The graph's situation brief as its person reads it, to open a session with. Nothing when there is nothing to
/// report, when the graph is simply stable (as the model's wording of it tells), or on a failure, which is printed. It
/// makes no model call.
std::optional<std::string> generate_morning_brief(KuzuDriver& driver);
/// The same from a situation brief already drawn, as the session's opening draws it for its context block too.
std::optional<std::string> morning_brief_from(const std::optional<SituationBrief>& situation);

}  // namespace orrivane
