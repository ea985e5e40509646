#include "api/views/listing.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "api/editor/edges.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto SUBTASK_IDS = "MATCH (:Project)-[:CONTAINS]->(s:Project) RETURN s.id AS id";
constexpr auto CONTAINMENT = "MATCH (p:Project)-[:CONTAINS]->(s:Project) RETURN p.id AS parent, s.id AS child";
constexpr auto LEAVES = R"(
    MATCH (p:Project) WHERE p.id <> ''
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.status AS status, p.contributor AS contributor,
           p.attributed_by AS attributed_by)";
constexpr auto BRANCHES = R"(
    MATCH (b:PersonalEnd) WHERE b.id <> ''
    RETURN b.id AS id, b.name AS name, b.desc_text AS description, b.attributed_by AS attributed_by)";

enum class Direction { OUTGOING, INCOMING };

KuzuResult read(Connection& conn, std::string_view label, std::string_view statement) {
  KuzuResult rows;
  guarded(fmt::format("[nodes/list] {} failed: ", label), [&] { rows = conn.execute(statement); });
  return rows;
}

/// The nodes of one table, in the order in which they were read.
template <class Entry>
class Entries {
 public:
  explicit Entries(Connection& conn) : conn_(conn) {}

  void add(Entry entry) {
    places_[entry.id] = all.size();
    all.push_back(std::move(entry));
  }

  Entry* find(const std::string& id) {
    const auto place = places_.find(id);
    return place == places_.end() ? nullptr : &all[place->second];
  }

  /// Reads all edges of a kind into this list of each node.
  template <class Wire>
  void wire(std::vector<Wire> Entry::*list, std::string_view label, const EdgeKind& kind,
            Direction direction = Direction::OUTGOING) {
    const bool outgoing = direction == Direction::OUTGOING;
    const std::string statement = fmt::format(
        "MATCH (a:{0})-[r:{1}]->(b:{2}) RETURN {3}.id AS own, {4}.id AS id, {4}.name AS name, r.weight AS w", kind.from,
        kind.rel, kind.to, outgoing ? 'a' : 'b', outgoing ? 'b' : 'a');
    const bool leads_to_branch = outgoing && kind.to == NodeKind::BRANCH;

    for (const Row& row : read(conn_, label, statement)) {
      Wire wire{.id = row.text("id"), .weight = row.number("w") != 0.0 ? row.number("w") : kind.default_weight};
      if constexpr (std::same_as<Wire, NodeWire>) {
        if (!leads_to_branch || !row.is_null("name")) wire.name = row.text("name");
      }
      if (Entry* entry = find(row.text("own"))) (entry->*list).push_back(std::move(wire));
    }
  }

  std::vector<Entry> all;

 private:
  Connection& conn_;
  std::unordered_map<std::string, std::size_t> places_;
};

Entries<LeafEntry> read_leaves(Connection& conn) {
  std::unordered_set<std::string> subtask_ids;
  for (const Row& row : read(conn, "sub-ids", SUBTASK_IDS)) subtask_ids.insert(row.text("id"));

  Entries<LeafEntry> leaves(conn);
  for (const Row& row : read(conn, "projects", LEAVES)) {
    leaves.add({
        .id = row.text("id"),
        .name = row.text("name"),
        .desc = row.text("description"),
        .status = text::or_else(row.text("status"), "ACTIVE"),
        .contributor = row.text("contributor"),
        .attributed_by = row.text("attributed_by"),
        .is_subtask = subtask_ids.contains(row.text("id")),
    });
  }
  leaves.wire(&LeafEntry::fens, "furthers", LEAF_FURTHERS_END);
  leaves.wire(&LeafEntry::hinders, "hinders", LEAF_HINDERS_END);
  leaves.wire(&LeafEntry::project_hinders, "project-hinders", LEAF_HINDERS_LEAF);
  leaves.wire(&LeafEntry::branches_wired, "branches_wired", LEAF_FURTHERS_BRANCH);
  leaves.wire(&LeafEntry::branches_hindered, "branches_hindered", LEAF_HINDERS_BRANCH);
  return leaves;
}

std::vector<BranchEntry> read_branches(Connection& conn) {
  Entries<BranchEntry> branches(conn);
  for (const Row& row : read(conn, "branch-nodes", BRANCHES)) {
    branches.add({row.text("id"), row.text("name"), row.text("description"), row.text("attributed_by")});
  }
  branches.wire(&BranchEntry::fens, "branch-fens", BRANCH_FURTHERS_END);
  branches.wire(&BranchEntry::leaves, "branch-leaves", LEAF_FURTHERS_BRANCH, Direction::INCOMING);
  branches.wire(&BranchEntry::hindered_by, "branch-hindered-by", LEAF_HINDERS_BRANCH, Direction::INCOMING);
  return std::move(branches.all);
}

using Children = std::unordered_map<const LeafEntry*, std::vector<const LeafEntry*>>;

Children read_children(Connection& conn, Entries<LeafEntry>& leaves) {
  Children children;
  for (const Row& row : read(conn, "contains", CONTAINMENT)) {
    if (const LeafEntry* child = leaves.find(row.text("child"))) {
      children[leaves.find(row.text("parent"))].push_back(child);
    }
  }
  return children;
}

LeafEntry with_subtasks(const LeafEntry& leaf, const Children& children, std::vector<const LeafEntry*> lineage = {}) {
  LeafEntry entry = leaf;
  if (!children.contains(&leaf)) return entry;
  lineage.push_back(&leaf);
  for (const LeafEntry* child : children.at(&leaf)) {
    if (!lists::contains(lineage, child)) entry.subtasks.push_back(with_subtasks(*child, children, lineage));
  }
  return entry;
}

}  // namespace

NodesListing list_nodes(KuzuDriver& driver, std::string_view member) {
  Connection& conn = driver.conn();
  auto held = conn.lock();
  Entries<LeafEntry> leaves = read_leaves(conn);
  const std::vector<BranchEntry> branches = read_branches(conn);
  const Children children = read_children(conn, leaves);
  held.unlock();

  const auto is_shown = [&](const auto& entry) { return member.empty() || entry.attributed_by == member; };
  std::multimap<std::pair<bool, std::string>, const LeafEntry*> top_level;
  for (const LeafEntry& leaf : leaves.all) {
    if (leaf.is_subtask || !is_shown(leaf)) continue;
    top_level.emplace(std::pair(leaf.status != "ACTIVE", text::lower(leaf.name)), &leaf);
  }
  return {
      .projects = lists::map(top_level, [&](const auto& sorted) { return with_subtasks(*sorted.second, children); }),
      .branches = lists::filter(branches, is_shown),
  };
}

}  // namespace orrivane
