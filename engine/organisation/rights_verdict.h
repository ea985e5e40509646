#pragma once

#include <string_view>

#include "graph_store/driver.h"
#include "physics/rights.h"

/// The rights test on a shared graph: does a rule leave everyone else free to pursue their ends? Agents are the
/// members, by their Leaves, and the affected parties, who have no voice. Only a direct edge to a Bough counts, but a
/// Leaf of any status or attestation does.
namespace orrivane {

/// The verdict on a rule of these impacts, for all but its proposer and the group's removed members. COEXISTS when
/// nobody else has an end. When the graph or the group's admin record can't be read, prints why and throws: a rule
/// that was not tested has no verdict.
RightsResult compute_org_verdict(std::string_view proposer_id, KuzuDriver& driver, const ImpactList& impact_list);

/// Everyone's paths, less the proposer's Leaves and less whoever was removed from the named group. Either may be
/// empty. Throws when anything can't be read.
AgentFurthers _query_org_furthers(KuzuDriver& driver, std::string_view proposer_id, std::string_view group_name = "");

/// The paths of this one agent, removed or not. Empty when they have none, or after a failure, which is printed.
AgentFurthers _query_org_furthers_for_tag(KuzuDriver& driver, std::string_view tag);

}  // namespace orrivane
