/*
 * Asks the graph once for the distinct contributors of its projects, splits them into the proposer
 * and the others, and passes the audit only when neither is wanting. Each lack adds its own
 * sentence, so both can appear together.
 */
#include "engine/organisation/readiness.h"

#include "support/lists.h"

namespace orrivane {
namespace {

constexpr auto LEAF_OWNERS =
    "MATCH (p:Project) WHERE p.contributor IS NOT NULL RETURN DISTINCT p.contributor AS contrib ORDER BY contrib";

}  // namespace

OrgGraphAudit audit_org_graph_completeness(KuzuDriver& driver, std::string_view proposer_id) try {
  const std::vector<std::string> owners = driver.conn().execute(LEAF_OWNERS).texts("contrib");
  // An empty contributor passes the query's IS NOT NULL and is dropped here: owners "", "ann" and
  // "bob" with proposer "ann" leave only "bob".
  OrgGraphAudit audit{
      .proposer_ok = lists::contains(owners, proposer_id),
      .other_agents = lists::filter(owners, [&](const std::string& id) { return !id.empty() && id != proposer_id; }),
  };
  if (!audit.proposer_ok) {
    audit.missing.push_back(
        fmt::format("Proposer '{}' has no projects in the graph. Use the Explorer or the graph screen to add at least "
                    "one project before running an org-track dialogue.",
                    proposer_id));
  }
  if (audit.other_agents.empty()) {
    audit.missing.emplace_back(
        "No other contributors have active ends in the graph. The interference check (IIS) requires at least one other "
        "party with seeded projects. Use the Explorer or graph screen to add them.");
  }
  audit.ok = audit.missing.empty();
  return audit;
} catch (const GraphError& error) {
  // `ok` and `proposer_ok` keep their default of false, so an unread graph never passes.
  return {.missing = {fmt::format("Graph query failed during completeness audit: {}", error.what())},
          .unread = error.what()};
}

}  // namespace orrivane
