/*
 * Reads the graph with four fixed queries and renders it as text. _build_audit_graph_dump gathers
 * raw rows, one to an edge, and _format_audit_graph turns them into three sections, merging the
 * rows of a Leaf into one entry. The chat summary runs two of the same queries itself and doesn't
 * go through the dump, so a change to a query's columns affects both outputs.
 */
#include "engine/audit/graph_dump.h"

#include <unordered_map>

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto BRANCHES = R"(
    MATCH (pe:PersonalEnd)-[r:FURTHERS]->(b:BasalEnd)
    RETURN pe.id AS id, pe.name AS name, pe.desc_text AS description, b.id AS bough_id, r.weight AS weight
    ORDER BY bough_id, name)";

// A Leaf whose status is null is read as ACTIVE; a plain comparison with null would drop it.
constexpr auto LEAVES_UNDER_BRANCHES = R"(
    MATCH (p:Project)-[r:FURTHERS]->(pe:PersonalEnd) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, pe.id AS branch_id, pe.name AS branch_name,
           r.weight AS weight
    ORDER BY name)";

constexpr auto LEAVES_UNDER_BOUGHS = R"(
    MATCH (p:Project)-[r:FURTHERS]->(b:BasalEnd) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, b.id AS bough_id, r.weight AS weight
    ORDER BY name)";

constexpr auto HINDRANCES = R"(
    MATCH (a:Project)-[r:HINDERS]->(b:Project)
    RETURN a.name AS from_name, b.name AS to_name, r.weight AS weight ORDER BY weight DESC)";

constexpr std::string_view NO_DESCRIPTION = "(no description)";

// Goes through JSON so that a column of any type, such as a numeric weight, can be printed.
std::string shown(const Row& row, std::string_view column) { return json::plain_text(row[column]); }

std::string node_entry(const Row& row, std::string_view description) {
  return fmt::format("  [{}] \"{}\"\n    Description: {}", shown(row, "id"), shown(row, "name"), description);
}

std::string branch_entry(const Row& row) {
  return fmt::format("{}\n    Wired to Bough: {} (w={})",
                     node_entry(row, text::strip(text::or_else(row.text("description"), NO_DESCRIPTION))),
                     shown(row, "bough_id"), shown(row, "weight"));
}

// A Leaf has one row for each edge, so the rows are grouped by id: a Leaf that furthers a Branch
// and a Bough becomes one entry with two "Wired to" lines.
std::vector<std::string> leaf_entries(const AuditGraphDump& dump) {
  struct Leaf {
    std::string name;
    std::string entry;
  };
  std::vector<Leaf> leaves;
  // Maps a Leaf's id to its index in leaves, which stays valid because the vector only grows until
  // the sort.
  std::unordered_map<std::string, std::size_t> positions;
  const auto add_wire = [&](const Row& row, std::string_view target) {
    // For a new id, the current size is the index that the push below will fill; for a known id,
    // emplace changes nothing and gives the index stored earlier.
    const auto [position, is_new] = positions.emplace(row.text("id"), leaves.size());
    if (is_new) {
      // Stripped before the fallback, so a description of spaces alone also shows as missing.
      leaves.push_back(
          {row.text("name"), node_entry(row, text::or_else(text::strip(row.text("description")), NO_DESCRIPTION))});
    }
    leaves[position->second].entry += fmt::format("\n    Wired to → {} w={}", target, shown(row, "weight"));
  };
  for (const Row& row : dump.leaf_branch) {
    add_wire(row, fmt::format("Branch: \"{}\" ({})", shown(row, "branch_name"), shown(row, "branch_id")));
  }
  for (const Row& row : dump.leaf_bough) add_wire(row, "Bough: " + shown(row, "bough_id"));

  // Both queries are sorted by name, but their rows were appended one after the other, so the
  // merged list needs its own sort. Equal names keep their order, those wired to a Branch first.
  // The positions are stale from here on.
  std::ranges::stable_sort(leaves, {}, &Leaf::name);
  return lists::map(leaves, &Leaf::entry);
}

std::string hindrance_entry(const Row& row) {
  return fmt::format(R"(  "{}" ⊗ "{}" (weight: {}))", shown(row, "from_name"), shown(row, "to_name"),
                     shown(row, "weight"));
}

// An empty section says "(none)" and keeps its heading, so the reader can tell that nothing was
// found.
std::string section(std::string_view heading, const std::vector<std::string>& entries) {
  return fmt::format("{}\n{}", heading, text::or_else(text::join(entries, "\n"), "  (none)"));
}

}  // namespace

AuditGraphDump _build_audit_graph_dump(KuzuDriver& driver) {
  Connection& conn = driver.conn();
  // Held until the return value is built, so that all four reads happen under one hold of the
  // connection's lock.
  const auto held = conn.lock();
  return {conn.execute(BRANCHES), conn.execute(LEAVES_UNDER_BRANCHES), conn.execute(LEAVES_UNDER_BOUGHS),
          conn.execute(HINDRANCES)};
}

std::string _format_audit_graph(const AuditGraphDump& dump) {
  return text::join({section("BRANCHES (PersonalEnd nodes — personal commitments and values):",
                             lists::map(dump.branches, branch_entry)),
                     section("LEAVES (Project nodes, active):", leaf_entries(dump)),
                     section("HINDERS EDGES (project crowds out project):", lists::map(dump.hinders, hindrance_entry))},
                    "\n\n");
}

// Prints one line to an edge without merging, so a Leaf under two Branches appears twice, and one
// wired only to a Bough doesn't appear.
std::string _build_audit_chat_graph_summary(KuzuDriver& driver) {
  std::string summary = "Branches (personal commitments → domain):";
  for (const Row& row : driver.conn().execute(BRANCHES)) {
    // Turns an id such as BOUGH_CARE into the label "Care".
    summary += fmt::format("\n  \"{}\" → {}", shown(row, "name"),
                           text::title(text::replace(row.text("bough_id"), "BOUGH_", "")));
  }
  summary += "\n\nLeaves (projects → branch):";
  for (const Row& row : driver.conn().execute(LEAVES_UNDER_BRANCHES)) {
    summary += fmt::format("\n  \"{}\" → \"{}\"", shown(row, "name"), shown(row, "branch_name"));
  }
  return summary;
}

}  // namespace orrivane
