/*
 * Measures how Leaves and Branches fill the Boughs of a graph, by joining edge rows in memory.
 * `Wiring::read` fetches the parts that a measure needs, and the overloads that take a driver read
 * just those parts and hand them to the overloads that take a `Wiring`. The joins work on views
 * and pointers into the rows of the `Wiring`, so it must outlive them. Only the search for
 * Branches without Leaves queries the database directly.
 */
#include "graph_store/walkers.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto ALL_BOUGHS = "MATCH (b:BasalEnd) WHERE b.tier = 1 RETURN b.id AS id ORDER BY b.id";

constexpr auto LEAVES = R"(
    MATCH (p:Project) RETURN p.id AS id, p.contributor AS contributor, coalesce(p.status, 'ACTIVE') AS status
    ORDER BY p.id)";

// The tier is returned rather than filtered on, so these rows hold ends of any tier; the measures
// pick the Boughs with `reaches_a_bough`.
constexpr auto LEAF_ENDS =
    "MATCH (p:Project)-[r:FURTHERS]->(b:BasalEnd) RETURN p.id AS pid, b.id AS bid, b.tier AS tier, r.weight AS w";

constexpr auto LEAF_BRANCHES =
    "MATCH (p:Project)-[r:FURTHERS]->(pe:PersonalEnd) RETURN p.id AS pid, pe.id AS eid, r.weight AS w";

constexpr auto BRANCH_ENDS =
    "MATCH (pe:PersonalEnd)-[r:FURTHERS]->(b:BasalEnd) RETURN pe.id AS eid, b.id AS bid, b.tier AS tier, r.weight AS w";

constexpr auto HINDERS = R"(
    MATCH (a:Project)-[r:HINDERS]->(b:Project) WHERE a.id <> b.id RETURN a.id AS aid, b.id AS bid, r.weight AS w)";

// The OPTIONAL MATCH keeps a Branch that furthers no basal end, with a null `bough`. A Branch that
// furthers two comes in two rows.
constexpr auto BRANCHES = R"(
    MATCH (pe:PersonalEnd) OPTIONAL MATCH (pe)-[:FURTHERS]->(b:BasalEnd)
    RETURN pe.id AS id, pe.name AS name, coalesce(pe.desc_text,'') AS description, b.id AS bough)";

constexpr auto BRANCHES_WITH_LEAVES = "MATCH (p:Project)-[:FURTHERS]->(pe:PersonalEnd) RETURN DISTINCT pe.id AS id";

/// A Leaf's id and a Bough's, as they stand in the rows of the wiring.
using LeafAndBough = std::pair<std::string_view, std::string_view>;

// The standard library has no hash for a pair. The second hash is mixed with shifts of the first,
// so that swapping the two texts generally changes the result.
struct PairHash {
  std::size_t operator()(const LeafAndBough& pair) const {
    const std::size_t first = std::hash<std::string_view>()(pair.first);
    return first ^ (std::hash<std::string_view>()(pair.second) + 0x9e3779b97f4a7c15 + (first << 6) + (first >> 2));
  }
};

/// Each pair once, hashed: a thousand Leaves' pairs of texts in a tree cost their health view more than its reads.
using LeavesAndBoughs = std::unordered_set<LeafAndBough, PairHash>;

bool reaches_a_bough(const Row& edge) { return !edge.is_null("tier") && edge.integer("tier") == 1; }

/// Each path from a Leaf through a Branch to a Bough: the Leaf, the Bough, and the rows of its two edges.
struct BranchPath {
  // The views and pointers here belong to the rows of the `Wiring` that the path was made from.
  std::string_view leaf;
  std::string_view bough;
  const Row* to_branch;
  const Row* to_bough;
};

// Indexes the Branches' edges to Boughs by Branch, then follows each Leaf's edge to a Branch
// through that index. A Leaf on one Branch that furthers two Boughs gives two paths. A Leaf that
// reaches one Bough through two Branches also gives two, so callers drop the repeated pair
// themselves.
std::vector<BranchPath> paths_through_branches(const Wiring& wiring) {
  std::unordered_map<std::string_view, std::vector<const Row*>> boughs_of;
  for (const Row& edge : wiring.branch_ends()) {
    if (reaches_a_bough(edge)) boughs_of[edge.text_view("eid")].push_back(&edge);
  }
  std::vector<BranchPath> paths;
  for (const Row& edge : wiring.leaf_branches()) {
    const auto found = boughs_of.find(edge.text_view("eid"));
    if (found == boughs_of.end()) continue;
    for (const Row* onward : found->second) {
      paths.push_back({edge.text_view("pid"), onward->text_view("bid"), &edge, onward});
    }
  }
  return paths;
}

// The Boughs of the wiring are asked for only when the list is empty, so a wiring read without
// them will do for a caller that names its own.
std::vector<std::string> bough_ids_or_all(const Wiring& wiring, std::vector<std::string> bough_ids) {
  if (bough_ids.empty()) return wiring.boughs();
  return bough_ids;
}

}  // namespace

// A null weight comes out of `number` as 0.0, so it takes the same way as a stored zero.
double carried(const Row& row, std::string_view column) {
  const double weight = row.number(column);
  return weight == 0.0 ? 0.5 : weight;
}

Wiring Wiring::read(const KuzuDriver& driver, Parts parts) {
  Wiring wiring;
  // Each part's rows are made beside the reads of the parts after it.
  Connection::ReadsInTurn reads(driver.conn());
  // A part that isn't asked for keeps its null pointer, by which `part` later tells "not read"
  // from "read, but without rows".
  const auto read_part = [&](bool asked, Part& rows, const char* statement) {
    if (asked)
      reads.read(statement, [&rows](KuzuResult read) { rows = std::make_shared<const KuzuResult>(std::move(read)); });
  };
  if (parts.boughs) {
    reads.read(ALL_BOUGHS, [&wiring](const KuzuResult& read) {
      wiring.boughs_ = std::make_shared<const std::vector<std::string>>(read.texts("id"));
    });
  }
  read_part(parts.leaves, wiring.leaves_, LEAVES);
  read_part(parts.leaf_ends, wiring.leaf_ends_, LEAF_ENDS);
  read_part(parts.leaf_branches, wiring.leaf_branches_, LEAF_BRANCHES);
  read_part(parts.branch_ends, wiring.branch_ends_, BRANCH_ENDS);
  read_part(parts.hinders, wiring.hinders_, HINDERS);
  // The callbacks write into the local `wiring` by reference, so the reads have to be finished
  // before it is returned.
  reads.wait();
  return wiring;
}

const std::vector<std::string>& Wiring::boughs() const {
  if (!boughs_) throw GraphError("The Boughs of the graph were not read");
  return *boughs_;
}

// The copy shares its rows with this wiring. A part that both hold stays this one's, and a part
// that neither holds stays unread.
Wiring Wiring::with(const Wiring& other) const {
  Wiring joined = *this;
  for (Part Wiring::*rows :
       {&Wiring::leaves_, &Wiring::leaf_ends_, &Wiring::leaf_branches_, &Wiring::branch_ends_, &Wiring::hinders_}) {
    if (!(joined.*rows)) joined.*rows = other.*rows;
  }
  if (!joined.boughs_) joined.boughs_ = other.boughs_;
  return joined;
}

const KuzuResult& Wiring::part(const Part& rows, std::string_view what) {
  if (!rows) throw GraphError(fmt::format("The {} of the graph were not read", what));
  return *rows;
}

LeafyBoughs get_leafy_boughs(KuzuDriver& driver, std::vector<std::string> bough_ids) {
  // Whether to read all Boughs is decided here, while `bough_ids` is still whole; it is moved away
  // only afterwards.
  const Wiring wiring = Wiring::read(
      driver,
      {.boughs = bough_ids.empty(), .leaves = true, .leaf_ends = true, .leaf_branches = true, .branch_ends = true});
  return get_leafy_boughs(wiring, std::move(bough_ids));
}

LeafyBoughs get_leafy_boughs(const Wiring& wiring, std::vector<std::string> bough_ids) {
  // One pass over which active Leaf reaches which Bough gives both the bar and the counts: each pair counts once.
  LeavesAndBoughs reached;
  OrderedMap<int> counts;
  // A Leaf with a direct edge to a Bough and a path to it through a Branch arrives here twice. The
  // second `emplace` inserts nothing, so the count stays at 1.
  const auto reach = [&](std::string_view leaf, std::string_view bough) {
    if (reached.emplace(leaf, bough).second) ++counts[bough];
  };
  bough_ids = bough_ids_or_all(wiring, std::move(bough_ids));
  // Asking for twice as many buckets as there are Leaves spares the set from rehashing as it
  // fills.
  std::unordered_set<std::string_view> active(2 * wiring.leaves().size());
  for (const Row& leaf : wiring.leaves()) {
    if (leaf.text_view("status") == "ACTIVE") active.insert(leaf.text_view("id"));
  }
  for (const Row& edge : wiring.leaf_ends()) {
    if (reaches_a_bough(edge) && active.contains(edge.text_view("pid")))
      reach(edge.text_view("pid"), edge.text_view("bid"));
  }
  for (const BranchPath& path : paths_through_branches(wiring)) {
    if (active.contains(path.leaf)) reach(path.leaf, path.bough);
  }

  LeafyBoughs result;
  // `counts` may hold Boughs that weren't asked for; they are left out here. A Bough that no
  // active Leaf reaches gets a 0 and goes to `empty_ids`.
  for (const std::string& id : bough_ids) {
    result.leaf_counts[id] = counts.value_or(id, 0);
    (result.leaf_counts[id] > 0 ? result.leafy_ids : result.empty_ids).push_back(id);
  }
  return result;
}

BranchPresence get_branch_presence(KuzuDriver& driver, std::vector<std::string> bough_ids) {
  const Wiring wiring = Wiring::read(driver, {.boughs = bough_ids.empty(), .branch_ends = true});
  return get_branch_presence(wiring, std::move(bough_ids));
}

BranchPresence get_branch_presence(const Wiring& wiring, std::vector<std::string> bough_ids) {
  OrderedMap<int> counts;
  bough_ids = bough_ids_or_all(wiring, std::move(bough_ids));
  // Each edge to a Bough adds one, whether or not any Leaf furthers the Branch it comes from.
  for (const Row& edge : wiring.branch_ends()) {
    if (reaches_a_bough(edge)) ++counts[edge.text("bid")];
  }

  BranchPresence result;
  for (const std::string& id : bough_ids) {
    result.branch_counts[id] = counts[id];
    (counts[id] > 0 ? result.branched_ids : result.empty_ids).push_back(id);
  }
  return result;
}

std::vector<SparseBranch> get_branches_without_leaves(KuzuDriver& driver) {
  std::vector<SparseBranch> sparse;
  const KuzuResult branches = driver.conn().execute(BRANCHES);
  const std::vector<std::string> with_leaves = driver.conn().execute(BRANCHES_WITH_LEAVES).texts("id");
  // Starts with the Branches that have Leaves and takes in each one reported, so a single insert
  // rules out both. A Branch with several basal ends is thus listed once, with the `bough` of its
  // first row.
  std::unordered_set<std::string> settled(with_leaves.begin(), with_leaves.end());
  for (const Row& row : branches) {
    const std::string id = row.text("id");
    if (id.empty() || !settled.insert(id).second) continue;
    sparse.push_back({id, text::or_else(row.text("name"), id), row.text("description"), row.text("bough")});
  }
  return sparse;
}

PillarLoading get_pillar_loading(KuzuDriver& driver) {
  return get_pillar_loading(
      Wiring::read(driver, {.boughs = true, .leaf_ends = true, .leaf_branches = true, .branch_ends = true}));
}

// Direct edges must come before the paths, because a pair they put in `seen` shuts out its paths.
// A direct edge of 0.6 beside a path of 0.8 and 0.5 loads the Bough with 0.6; the path alone would
// load it with 0.8 * 0.5 = 0.4. Of several paths for one pair, the first in the order of the rows
// counts.
PillarLoading get_pillar_loading(const Wiring& wiring) {
  OrderedMap<double> summed;
  // Starting each Bough at zero keeps those without any load in the result.
  for (const std::string& id : wiring.boughs()) summed[id] = 0.0;
  LeavesAndBoughs seen;
  for (const Row& edge : wiring.leaf_ends()) {
    if (!reaches_a_bough(edge)) continue;
    seen.emplace(edge.text_view("pid"), edge.text_view("bid"));
    summed[edge.text_view("bid")] += carried(edge, "w");
  }
  for (const BranchPath& path : paths_through_branches(wiring)) {
    if (!seen.emplace(path.leaf, path.bough).second) continue;
    summed[path.bough] += carried(*path.to_branch, "w") * carried(*path.to_bough, "w");
  }
  // Rounding waits until the sums are complete, so that the errors of single edges don't add up.
  for (auto& [id, load] : summed) load = number::round(load, 4);
  return {std::move(summed)};
}

}  // namespace orrivane
