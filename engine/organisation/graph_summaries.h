#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"

/// What an organisation's graph holds, told to a model: names, descriptions and Boughs, never a weight. Only a direct
/// edge to a Bough counts as wiring. A failed read ends the text with a line that says so.
namespace orrivane {

/// For the briefing: all the proposer's Leaves, then the wired Leaves of each other member.
std::string _format_org_graph_for_briefing(KuzuDriver& driver, std::string_view proposer_id);

/// The "GRAPH STATE" block of the analysis: each affected party with its Boughs or a flag for the gap, then every
/// member's wired Leaves.
std::string generate_org_graph_briefing(KuzuDriver* driver);

}  // namespace orrivane
