/*
 * Gathers the weighted ends of members and affected parties into one map, from agent to path to
 * end, takes out the members that the group's record lists as removed, and passes the rest with
 * the proposer's impacts to `_verdict_from_agent_furthers`. An empty map skips that step and gives
 * a default result. The query for one tag reads the same map and keeps a single agent of it.
 */
#include "engine/organisation/rights_verdict.h"

#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

constexpr auto MEMBER_EDGES = R"(
    MATCH (p:Project)-[f:FURTHERS]->(e:BasalEnd)
    RETURN p.contributor AS agent, p.name AS path, e.id AS bough_id, f.weight AS weight)";

constexpr auto PARTY_EDGES = R"(
    MATCH (a:AffectedParty)-[f:FURTHERS]->(e:BasalEnd)
    RETURN a.id AS agent, a.name AS path, e.id AS bough_id, f.weight AS weight)";

void add_edge(AgentFurthers& furthers, const Row& edge) {
  const std::string agent = edge.text("agent");
  const std::string bough_id = edge.text("bough_id");
  const double weight = edge.number("weight");
  // Returns before the map is touched, since `[]` would create the agent: one with no usable edge
  // would then keep `furthers` from being empty and be counted.
  if (agent.empty() || !bough_id.starts_with("BOUGH_") || weight <= 0.0) return;
  // A repeated agent, path name and end replaces the weight and doesn't add to it: 0.4, then 0.7,
  // leaves 0.7.
  furthers[agent][edge.text("path", "Unnamed")][bough_id] = weight;
}

AgentFurthers read_paths(Connection& conn, std::string_view proposer_id) {
  const auto held = conn.lock();
  AgentFurthers furthers;
  for (const Row& edge : conn.execute(MEMBER_EDGES)) {
    // Only members are held against the proposer, by exact spelling; affected parties below are
    // all offered to the map.
    if (edge.text("agent") != proposer_id) add_edge(furthers, edge);
  }
  const KuzuResult party_edges = conn.execute(PARTY_EDGES);
  for (const Row& edge : party_edges) add_edge(furthers, edge);
  if (!party_edges.empty()) {
    console::line("[ORG VERDICT]: {} affected-party path(s) included in IIS/KS.", party_edges.size());
  }
  return furthers;
}

/// Whether a removal entry stands: an admin's removal of the admin, which only an earlier build could keep under
/// another spelling of the admin's tag, removes nobody.
bool stands(const GroupAdminRecord& record, const std::string& tag, const Json& removal) {
  // An admin whose entry says `self_removed` did leave, and stays removed.
  return json::truthy(removal, "self_removed") || !same_member(tag, json::text(record, "admin_tag"));
}

/// A member removed under any spelling of their name, as the record keeps it, is that member.
void drop_removed_members(AgentFurthers& furthers, std::string_view group_name) {
  const GroupAdminRecord admin = group_record_under(group_name);
  const std::size_t before = furthers.size();
  for (const auto& member : json::object(admin, "removed_members").items()) {
    if (!stands(admin, member.key(), member.value())) continue;
    for (const std::string& agent : furthers.keys()) {
      // The search goes on after a match, as several spellings in the graph may be the same
      // member.
      if (same_member(agent, member.key())) furthers.erase(agent);
    }
  }
  if (furthers.size() < before) {
    console::line("[ORG VERDICT]: excluded {} removed member(s) from physics.", before - furthers.size());
  }
}

}  // namespace

RightsResult compute_org_verdict(std::string_view proposer_id, KuzuDriver& driver, const ImpactList& impact_list) {
  const AgentFurthers furthers = reported("[ORG VERDICT]: Graph query failed: ", [&] {
    // The group goes by its graph's file name without the last ending: "crew.group.db" gives
    // "crew.group".
    return _query_org_furthers(driver, proposer_id, driver.db_path().stem().string());
  });
  if (!furthers.empty()) return _verdict_from_agent_furthers(impact_list, furthers);
  console::line("[ORG VERDICT]: No other contributors’ ends in graph — COEXISTS by default.");
  return {};
}

AgentFurthers _query_org_furthers(KuzuDriver& driver, std::string_view proposer_id, std::string_view group_name) {
  AgentFurthers furthers = read_paths(driver.conn(), proposer_id);
  if (!group_name.empty()) drop_removed_members(furthers, group_name);

  std::size_t path_count = 0;
  for (const auto& [agent, paths] : furthers) path_count += paths.size();
  console::line("[ORG VERDICT]: _query_org_furthers → {} agent(s), {} path(s)", furthers.size(), path_count);
  return furthers;
}

AgentFurthers _query_org_furthers_for_tag(KuzuDriver& driver, std::string_view tag) {
  AgentFurthers own;
  guarded(fmt::format("[MEDIATE]: _query_org_furthers_for_tag failed for {}: ", tag), [&] {
    // An empty proposer leaves out no tagged member, so the paths of `tag` itself are in the map.
    // `own` stays empty when the tag has none or the query fails.
    const AgentFurthers everyone = _query_org_furthers(driver, "");
    if (const auto* paths = everyone.find(tag)) own[tag] = *paths;
  });
  return own;
}

}  // namespace orrivane
