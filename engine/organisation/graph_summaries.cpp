/*
 * Turns the graph into plain text, one vector of lines that is joined at the end. Each of the two
 * entry points runs a list of the Leaves or parties that comes first and then a list of members,
 * and both member lists draw on the same grouping of edges by member and Leaf name. The GraphError
 * is caught only in the entry points, so the lines gathered before a failed read stay in the text
 * and the error becomes the last line.
 */
#include "engine/organisation/graph_summaries.h"

#include <map>

#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NO_GRAPH_DATA = "GRAPH STATE: No graph data available — all parties have graph gaps.";

// Asks for no edge, so a proposer also sees the Leaves that are not wired to anything yet.
constexpr auto OWN_LEAVES = R"(
    MATCH (p:Project) WHERE p.contributor = $cid RETURN p.name AS name, p.desc_text AS description ORDER BY p.name)";

// Gives one row per edge: a Leaf that furthers three Boughs comes back three times and is folded
// into one entry by wired_leaves. The rows need no order by member or name, since the maps there
// sort both.
constexpr auto WIRED_LEAVES = R"(
    MATCH (p:Project)-[:FURTHERS]->(e:BasalEnd) WHERE e.id STARTS WITH 'BOUGH_' AND p.contributor IS NOT NULL
    RETURN p.contributor AS contrib, p.name AS name, p.desc_text AS description, e.id AS bough_id)";

constexpr auto PARTIES =
    "MATCH (a:AffectedParty) RETURN a.id AS id, a.name AS name, a.party_type AS party_type ORDER BY a.id";

constexpr auto PARTY_EDGES = R"(
    MATCH (a:AffectedParty)-[:FURTHERS]->(e:BasalEnd) WHERE e.id STARTS WITH 'BOUGH_'
    RETURN a.id AS party_id, e.id AS bough_id ORDER BY a.id, e.id)";

using Lines = std::vector<std::string>;

struct WiredLeaf {
  std::string description;
  std::vector<std::string> boughs;
};

/// By member and then by name, so that a member's Leaves of one name are one.
std::map<std::string, std::map<std::string, WiredLeaf>> wired_leaves(Connection& conn) {
  std::map<std::string, std::map<std::string, WiredLeaf>> members;
  for (const Row& edge : conn.execute(WIRED_LEAVES)) {
    WiredLeaf& leaf = members[edge.text("contrib")][edge.text("name", "None")];
    // An empty list of Boughs means that the entry has just been made, so the description comes
    // from the first row. If rows for one name carry the descriptions "a" and then "b", the entry
    // keeps "a" and gathers the Boughs of both.
    if (leaf.boughs.empty()) leaf.description = edge.text("description");
    leaf.boughs.push_back(edge.text("bough_id"));
  }
  return members;
}

std::string bullet(const std::string& name, const std::string& description) {
  return description.empty() ? fmt::format("  • {}", name) : fmt::format("  • {}: {}", name, description);
}

void list_proposer(Lines& lines, Connection& conn, std::string_view proposer_id) {
  // The result is kept in a variable because it is used twice, to choose the heading and to list
  // the Leaves.
  const KuzuResult leaves = conn.execute(OWN_LEAVES, {{"cid", proposer_id}});
  lines.push_back(leaves.empty() ? fmt::format("Proposer ({}): no projects seeded yet.", proposer_id)
                                 : fmt::format("Proposer ({}) — declared ends:", proposer_id));
  for (const Row& leaf : leaves) lines.push_back(bullet(leaf.text("name", "None"), leaf.text("description")));
}

void list_other_members(Lines& lines, Connection& conn, std::string_view proposer_id) {
  auto members = wired_leaves(conn);
  // The proposer's Leaves already stand in the text above. The tag must match the stored one
  // exactly, and erasing one that has no wired Leaf does nothing.
  members.erase(std::string(proposer_id));
  lines.emplace_back();
  if (members.empty()) lines.emplace_back("No other contributors have seeded ends yet.");
  for (const auto& [member, leaves] : members) {
    lines.push_back(fmt::format("Other party ({}) — declared ends:", member));
    for (const auto& [name, leaf] : leaves) {
      lines.push_back(fmt::format("{} [{}]", bullet(name, leaf.description),
                                  text::join(lists::map(leaf.boughs, display_label), ", ")));
    }
  }
}

void list_affected_parties(Lines& lines, Connection& conn) {
  const KuzuResult parties = conn.execute(PARTIES);
  std::map<std::string, std::vector<std::string>> boughs_of;
  // The edges are grouped before the parties are walked, so two queries serve however many parties
  // there are.
  for (const Row& edge : conn.execute(PARTY_EDGES)) boughs_of[edge.text("party_id")].push_back(edge.text("bough_id"));

  for (const Row& party : parties) {
    const std::string name = text::or_else(party.text("name"), text::or_else(party.text("id"), "unknown"));
    const std::string type = text::title(text::or_else(party.text("party_type"), "party"));
    // The lookup adds an empty list for a party without an edge, and that empty list is what
    // selects the gap line below.
    const std::vector<std::string>& boughs = boughs_of[party.text("id")];
    lines.push_back(boughs.empty() ? fmt::format("- {} [{}]: NO ENDS SEEDED ← GRAPH GAP", name, type)
                                   : fmt::format("- {} [{}]:\n  FURTHERS → {}", name, type, text::join(boughs, ", ")));
  }
}

void list_all_members(Lines& lines, Connection& conn) {
  for (const auto& [member, leaves] : wired_leaves(conn)) {
    lines.push_back(fmt::format("- {} [Contributor]:", member));
    for (const auto& [name, leaf] : leaves) {
      // The analysis gets only the first 50 characters of a description, while the briefing prints
      // it whole.
      const std::string gist = leaf.description.empty() ? "" : fmt::format(" ({})", text::first(leaf.description, 50));
      lines.push_back(fmt::format("  • {}{} → {}", name, gist, text::join(leaf.boughs, ", ")));
    }
  }
}

std::string error_line(const GraphError& error) { return fmt::format("Graph query error: {}", error.what()); }

}  // namespace

std::string _format_org_graph_for_briefing(KuzuDriver& driver, std::string_view proposer_id) {
  Lines lines;
  try {
    list_proposer(lines, driver.conn(), proposer_id);
    list_other_members(lines, driver.conn(), proposer_id);
  } catch (const GraphError& error) {
    lines.push_back(error_line(error));
  }
  return text::join(lines, "\n");
}

std::string generate_org_graph_briefing(KuzuDriver* driver) {
  if (!driver) return NO_GRAPH_DATA;
  Lines lines;
  try {
    // Parties are added before members, so a failure while reading the members still leaves every
    // party in the text.
    list_affected_parties(lines, driver->conn());
    list_all_members(lines, driver->conn());
  } catch (const GraphError& error) {
    lines.push_back(error_line(error));
  }
  // An empty graph reads the same as a null driver. A failed read doesn't, because its error line
  // keeps the list from being empty.
  return lines.empty() ? NO_GRAPH_DATA : "GRAPH STATE (current — treat as baseline):\n" + text::join(lines, "\n");
}

}  // namespace orrivane
