#include "api/views/listing.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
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

/// Every edge of one kind, read once for the lists of either end.
struct Edges {
  const EdgeKind& kind;
  std::vector<Row> rows;
};

constexpr auto EDGE_COLUMNS = "a.id AS a_id, a.name AS a_name, b.id AS b_id, b.name AS b_name, r.weight AS w";

std::string edges_of(const EdgeKind& kind) {
  return fmt::format("MATCH (a:{})-[r:{}]->(b:{}) RETURN {}", kind.from, kind.rel, kind.to, EDGE_COLUMNS);
}

/// The Leaves' edges of one relation, to nodes of every table at once: one statement in place of one for each kind
/// that `parted` parts them into.
std::string leaf_edges_of(std::string_view rel) {
  return fmt::format("MATCH (a:Project)-[r:{}]->(b) RETURN label(b) AS far, {}", rel, EDGE_COLUMNS);
}

/// Those edges parted by the table at the far end, into one list for each of `kinds`.
template <std::size_t N>
std::array<Edges, N> parted(std::vector<Row> rows, const std::array<const EdgeKind*, N>& kinds) {
  std::array<std::string, N> tables;
  std::array<std::vector<Row>, N> parts;
  for (std::size_t at = 0; at < N; ++at) tables[at] = fmt::format("{}", kinds[at]->to);
  // Each row is moved to its kind's list, not copied: the kinds end at different tables.
  for (Row& row : rows) {
    const auto kind = std::ranges::find(tables, row.text_view("far"));
    if (kind != tables.end()) parts[static_cast<std::size_t>(kind - tables.begin())].push_back(std::move(row));
  }
  return [&]<std::size_t... at>(std::index_sequence<at...>) {
    return std::array<Edges, N>{Edges{*kinds[at], std::move(parts[at])}...};
  }
  (std::make_index_sequence<N>());
}

enum class Direction { OUTGOING, INCOMING };

/// The nodes of one table, in the order in which they were read.
template <class Entry>
class Entries {
 public:
  Entries() = default;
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

/// The Leaves, with whether each is a sub-task, in the order read.
Entries<LeafEntry> leaves_of(std::vector<Row> rows, const KuzuResult& containment) {
  std::unordered_set<std::string_view, TextHash> subtask_ids;
  for (const Row& row : containment) subtask_ids.insert(row.text_view("child"));

  // Each row's texts are moved into its Leaf rather than copied: the rows are read for the listing alone.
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
  return leaves;
}

Entries<BranchEntry> branches_of(std::vector<Row> rows) {
  Entries<BranchEntry> branches(rows.size());
  for (Row& row : rows) {
    branches.add(
        {row.take_text("id"), row.take_text("name"), row.take_text("description"), row.take_text("attributed_by")});
  }
  return branches;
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

/// The Leaves that are no sub-task and that `is_shown` lets through: the active ones first, and by name.
std::vector<LeafEntry*> top_level_of(std::vector<LeafEntry>& leaves, const auto& is_shown) {
  using Keyed = std::pair<std::pair<bool, std::string>, LeafEntry*>;
  std::vector<Keyed> keyed;
  for (LeafEntry& leaf : leaves) {
    if (leaf.is_subtask || !is_shown(leaf)) continue;
    keyed.emplace_back(std::pair(leaf.status != "ACTIVE", text::lower(leaf.name)), &leaf);
  }
  std::ranges::stable_sort(keyed, {}, &Keyed::first);
  return lists::map(keyed, &Keyed::second);
}

}  // namespace

NodesListing list_nodes(KuzuDriver& driver, std::string_view member) {
  const auto is_shown = [&](const auto& entry) { return member.empty() || entry.attributed_by == member; };

  // What each read gave is built into the listing beside the reads after it, in the order of the reads, and let go of
  // there once used: the reads take most of the listing's time, and the thread that sends them only waits meanwhile.
  // One that fails fails the listing: without its rows the graph would be shown as other than it is. What the pieces
  // use is declared before them, so that it lives until they have run.
  KuzuResult containment;
  Entries<LeafEntry> leaves;
  Children children;
  std::vector<LeafEntry*> top_level;
  std::optional<Edges> furthering_branches, hindering_branches;
  Entries<BranchEntry> branches;
  NodesListing listing;
  Connection::ReadsInTurn reads(driver.conn());
  const auto read = [&](std::string_view label, std::string_view statement, std::function<void(KuzuResult)> use) {
    reported(fmt::format("[nodes/list] {} failed: ", label), [&] { reads.read(statement, std::move(use)); });
  };

  read("contains", CONTAINMENT, [&](KuzuResult rows) { containment = std::move(rows); });
  read("projects", LEAVES, [&](KuzuResult rows) {
    leaves = leaves_of(std::move(rows).data(), containment);
    children = read_children(containment, leaves);
    top_level = top_level_of(leaves.all, is_shown);
  });
  read("furthers", leaf_edges_of("FURTHERS"), [&](KuzuResult rows) {
    auto [to_ends, to_branches] = parted<2>(std::move(rows).data(), {&LEAF_FURTHERS_END, &LEAF_FURTHERS_BRANCH});
    leaves.wire(&LeafEntry::fens, to_ends);
    leaves.wire(&LeafEntry::branches_wired, to_branches);
    furthering_branches.emplace(std::move(to_branches));
  });
  read("hinders", leaf_edges_of("HINDERS"), [&](KuzuResult rows) {
    auto [to_ends, to_leaves, to_branches] =
        parted<3>(std::move(rows).data(), {&LEAF_HINDERS_END, &LEAF_HINDERS_LEAF, &LEAF_HINDERS_BRANCH});
    leaves.wire(&LeafEntry::hinders, to_ends);
    leaves.wire(&LeafEntry::project_hinders, to_leaves);
    leaves.wire(&LeafEntry::branches_hindered, to_branches);
    hindering_branches.emplace(std::move(to_branches));
    // Every Leaf is whole now. Once written, the Leaves are let go of here, and the pointers to them with them.
    listing.projects =
        json::written_ahead(lists::map(top_level, [&](LeafEntry* leaf) { return with_subtasks(*leaf, children); }));
    leaves = {};
    children = {};
    top_level = {};
    containment = {};
  });
  read("branch-nodes", BRANCHES, [&](KuzuResult rows) {
    branches = branches_of(std::move(rows).data());
    branches.wire(&BranchEntry::leaves, *furthering_branches, Direction::INCOMING);
    branches.wire(&BranchEntry::hindered_by, *hindering_branches, Direction::INCOMING);
    furthering_branches.reset();
    hindering_branches.reset();
  });
  read("branch-fens", edges_of(BRANCH_FURTHERS_END), [&](KuzuResult rows) {
    branches.wire(&BranchEntry::fens, Edges{BRANCH_FURTHERS_END, std::move(rows).data()});
    std::erase_if(branches.all, [&](const BranchEntry& branch) { return !is_shown(branch); });
    listing.branches = std::move(branches.all);
  });
  reads.wait();
  return listing;
}

}  // namespace orrivane
