#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph_store/driver.h"

/// Who is speaking, as background for a prompt: names, short descriptions and verdicts, never a weight or a score.
/// There is no brief without a graph, or when it holds nothing to tell. A read that fails throws the store's
/// GraphError: a graph that could not be read is no graph with nothing to tell.
namespace orrivane {

/// The person's commitments, goals, tensions and last verdicts.
std::optional<std::string> generate_personal_brief(KuzuDriver* driver);

/// The active ends of one stakeholder of a shared graph. It takes the personal brief's place when a tag is set.
std::optional<std::string> generate_persona_brief(KuzuDriver* driver, std::string_view contributor_tag);

}  // namespace orrivane
