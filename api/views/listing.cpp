#include "api/views/listing.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/editor/edges.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto CONTAINMENT = "MATCH (p:Project)-[:CONTAINS]->(s:Project) RETURN p.id AS parent, s.id AS child";
constexpr auto LEAVES = R"(
    MATCH (p:Project) WHERE p.id <> ''
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.status AS status, p.contributor AS contributor,
           p.attributed_by AS attributed_by)";
constexpr auto BRANCHES = R"(
    MATCH (b:PersonalEnd) WHERE b.id <> ''
    RETURN b.id AS id, b.name AS name, b.desc_text AS description, b.attributed_by AS attributed_by)";

/// One of the listing's reads. One that fails fails the listing: without its rows the graph would be shown as other
/// than it is.
KuzuResult read(Connection& conn, std::string_view label, std::string_view statement) {
  return reported(fmt::format("[nodes/list] {} failed: ", label), [&] { return conn.execute(statement); });
}

/// Every edge of one kind, read once for the lists of either end.
struct Edges {
  const EdgeKind& kind;
  std::vector<Row> rows;
};

constexpr auto EDGE_COLUMNS = "a.id AS a_id, a.name AS a_name, b.id AS b_id, b.name AS b_name, r.weight AS w";

Edges read_edges(Connection& conn, std::string_view label, const EdgeKind& kind) {
  return {kind, read(conn, label,
                     fmt::format("MATCH (a:{})-[r:{}]->(b:{}) RETURN {}", kind.from, kind.rel, kind.to, EDGE_COLUMNS))
                    .data()};
}

/// The Leaves' edges of one relation, to nodes of every table at once, parted by the table at the far end into one
/// list for each of `kinds`: one statement in place of one for each kind.
template <std::size_t N>
std::array<Edges, N> read_leaf_edges(Connection& conn, std::string_view label, std::string_view rel,
                                     const std::array<const EdgeKind*, N>& kinds) {
  std::vector<Row> rows =
      read(conn, label, fmt::format("MATCH (a:Project)-[r:{}]->(b) RETURN label(b) AS far, {}", rel, EDGE_COLUMNS))
          .data();
  std::array<std::string, N> tables;
  std::array<std::vector<Row>, N> parted;
  for (std::size_t at = 0; at < N; ++at) tables[at] = fmt::format("{}", kinds[at]->to);
  // Each row is moved to its kind's list, not copied: the kinds end at different tables.
  for (Row& row : rows) {
    const auto kind = std::ranges::find(tables, row.text_view("far"));
    if (kind != tables.end()) parted[static_cast<std::size_t>(kind - tables.begin())].push_back(std::move(row));
  }
  return [&]<std::size_t... at>(std::index_sequence<at...>) {
    return std::array<Edges, N>{Edges{*kinds[at], std::move(parted[at])}...};
  }
  (std::make_index_sequence<N>());
}

enum class Direction { OUTGOING, INCOMING };

/// The nodes of one table, in the order in which they were read.
template <class Entry>
class Entries {
 public:
  explicit Entries(std::size_t expected) {
    all.reserve(expected);
    places_.reserve(expected);
  }

  void add(Entry entry) {
    places_[entry.id] = all.size();
    all.push_back(std::move(entry));
  }

  Entry* find(std::string_view id) {
    const auto place = places_.find(id);
    return place == places_.end() ? nullptr : &all[place->second];
  }

  /// Puts each edge in this list of the node at its near end, naming the node at its far end.
  template <class Wire>
  void wire(std::vector<Wire> Entry::*list, const Edges& edges, Direction direction = Direction::OUTGOING) {
    const bool outgoing = direction == Direction::OUTGOING;
    const std::string_view own = outgoing ? "a_id" : "b_id";
    const std::string_view far_id = outgoing ? "b_id" : "a_id";
    const std::string_view far_name = outgoing ? "b_name" : "a_name";
    const bool leads_to_branch = outgoing && edges.kind.to == NodeKind::BRANCH;

    for (const Row& row : edges.rows) {
      const double weight = row.number("w");
      Wire wire{.id = row.text(far_id), .weight = weight != 0.0 ? weight : edges.kind.default_weight};
      if constexpr (std::same_as<Wire, NodeWire>) {
        if (!leads_to_branch || !row.is_null(far_name)) wire.name = row.text(far_name);
      }
      if (Entry* entry = find(row.text_view(own))) (entry->*list).push_back(std::move(wire));
    }
  }

  std::vector<Entry> all;

 private:
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> places_;
};

/// The Leaves' edges, each relation read once.
struct LeafEdges {
  Edges to_ends, to_branches, hindering_ends, hindering_leaves, hindering_branches;
};

LeafEdges read_leaf_edges(Connection& conn) {
  auto [to_ends, to_branches] =
      read_leaf_edges<2>(conn, "furthers", "FURTHERS", {&LEAF_FURTHERS_END, &LEAF_FURTHERS_BRANCH});
  auto [hindering_ends, hindering_leaves, hindering_branches] =
      read_leaf_edges<3>(conn, "hinders", "HINDERS", {&LEAF_HINDERS_END, &LEAF_HINDERS_LEAF, &LEAF_HINDERS_BRANCH});
  return {std::move(to_ends), std::move(to_branches), std::move(hindering_ends), std::move(hindering_leaves),
          std::move(hindering_branches)};
}

Entries<LeafEntry> read_leaves(Connection& conn, const KuzuResult& containment, const LeafEdges& edges) {
  std::unordered_set<std::string_view, TextHash> subtask_ids;
  for (const Row& row : containment) subtask_ids.insert(row.text_view("child"));

  // Each row's texts are moved into its Leaf rather than copied: the rows are read for the listing alone.
  std::vector<Row> rows = read(conn, "projects", LEAVES).data();
  Entries<LeafEntry> leaves(rows.size());
  for (Row& row : rows) {
    const bool is_subtask = subtask_ids.contains(row.text_view("id"));
    leaves.add({
        .id = row.take_text("id"),
        .name = row.take_text("name"),
        .desc = row.take_text("description"),
        .status = text::or_else(row.take_text("status"), "ACTIVE"),
        .contributor = row.take_text("contributor"),
        .attributed_by = row.take_text("attributed_by"),
        .is_subtask = is_subtask,
    });
  }
  leaves.wire(&LeafEntry::fens, edges.to_ends);
  leaves.wire(&LeafEntry::hinders, edges.hindering_ends);
  leaves.wire(&LeafEntry::project_hinders, edges.hindering_leaves);
  leaves.wire(&LeafEntry::branches_wired, edges.to_branches);
  leaves.wire(&LeafEntry::branches_hindered, edges.hindering_branches);
  return leaves;
}

std::vector<BranchEntry> read_branches(Connection& conn, const LeafEdges& edges) {
  std::vector<Row> rows = read(conn, "branch-nodes", BRANCHES).data();
  Entries<BranchEntry> branches(rows.size());
  for (Row& row : rows) {
    branches.add(
        {row.take_text("id"), row.take_text("name"), row.take_text("description"), row.take_text("attributed_by")});
  }
  branches.wire(&BranchEntry::fens, read_edges(conn, "branch-fens", BRANCH_FURTHERS_END));
  branches.wire(&BranchEntry::leaves, edges.to_branches, Direction::INCOMING);
  branches.wire(&BranchEntry::hindered_by, edges.hindering_branches, Direction::INCOMING);
  return std::move(branches.all);
}

/// Each Leaf's sub-tasks, in the order of the containment's rows.
struct Children {
  std::unordered_map<const LeafEntry*, std::vector<LeafEntry*>> of;
  /// No Leaf is the sub-task of more than one, so that each is shown at most once.
  bool shown_once = true;
};

Children read_children(const KuzuResult& containment, Entries<LeafEntry>& leaves) {
  Children children;
  std::unordered_set<const LeafEntry*> contained;
  for (const Row& row : containment) {
    if (LeafEntry* child = leaves.find(row.text_view("child"))) {
      children.of[leaves.find(row.text_view("parent"))].push_back(child);
      if (!contained.insert(child).second) children.shown_once = false;
    }
  }
  return children;
}

/// A Leaf that is shown only once is moved into the listing rather than copied: the listing of a thousand Leaves
/// spent more on copying them than on writing them.
LeafEntry with_subtasks(LeafEntry& leaf, const Children& children, std::vector<const LeafEntry*> lineage = {}) {
  LeafEntry entry = children.shown_once ? std::move(leaf) : leaf;
  const auto found = children.of.find(&leaf);
  if (found == children.of.end()) return entry;
  lineage.push_back(&leaf);
  for (LeafEntry* child : found->second) {
    if (!lists::contains(lineage, child)) entry.subtasks.push_back(with_subtasks(*child, children, lineage));
  }
  return entry;
}

}  // namespace

NodesListing list_nodes(KuzuDriver& driver, std::string_view member) {
  Connection& conn = driver.conn();
  auto held = conn.lock();
  const KuzuResult containment = read(conn, "contains", CONTAINMENT);
  const LeafEdges edges = read_leaf_edges(conn);
  Entries<LeafEntry> leaves = read_leaves(conn, containment, edges);
  const std::vector<BranchEntry> branches = read_branches(conn, edges);
  const Children children = read_children(containment, leaves);
  held.unlock();

  const auto is_shown = [&](const auto& entry) { return member.empty() || entry.attributed_by == member; };
  std::vector<std::pair<std::pair<bool, std::string>, LeafEntry*>> top_level;
  for (LeafEntry& leaf : leaves.all) {
    if (leaf.is_subtask || !is_shown(leaf)) continue;
    top_level.emplace_back(std::pair(leaf.status != "ACTIVE", text::lower(leaf.name)), &leaf);
  }
  std::ranges::stable_sort(top_level, {}, &std::pair<std::pair<bool, std::string>, LeafEntry*>::first);
  return {
      .projects = lists::map(top_level, [&](const auto& sorted) { return with_subtasks(*sorted.second, children); }),
      .branches = lists::filter(branches, is_shown),
  };
}

}  // namespace orrivane
