#include "api/views/tree.h"

#include <unordered_map>
#include <unordered_set>

#include "graph_store/manifold.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto BRANCHES = "(n:PersonalEnd)-[:FURTHERS]->(parent:BasalEnd)";
constexpr auto LEAVES_ON_BRANCHES = "(n:Project)-[:FURTHERS]->(parent:PersonalEnd)";
constexpr auto LEAVES_ON_BOUGHS = "(n:Project)-[:FURTHERS]->(parent:BasalEnd {tier: 1})";

std::string label_of(const Row& node) { return text::or_else(node.text("name"), node.text("id")); }

/// A read that fails fails the tree: one drawn without its rows would show the graph as other than it is.
void gather(TreeData& tree, Connection& conn, std::string_view participant) {
  const auto read = [&](std::string_view pattern) {
    return conn.execute(fmt::format("MATCH {} WHERE $participant = '' OR n.attributed_by = $participant "
                                    "RETURN n.id AS id, n.name AS name, parent.id AS parent",
                                    pattern),
                        {{"participant", participant}});
  };
  const auto held = conn.lock();
  for (const Row& row : read(BRANCHES)) tree.branches.push_back({row.text("id"), label_of(row), row.text("parent")});

  std::unordered_set<std::string> placed;
  for (const Row& row : read(LEAVES_ON_BRANCHES)) {
    placed.insert(row.text("id"));
    tree.leaves.push_back({row.text("id"), label_of(row), row.text("parent"), TreeParent::BRANCH});
  }
  for (const Row& row : read(LEAVES_ON_BOUGHS)) {
    if (!placed.insert(row.text("id")).second) continue;
    tree.leaves.push_back({row.text("id"), label_of(row), row.text("parent"), TreeParent::BOUGH});
  }
}

void count(TreeData& tree) {
  for (const std::string_view bough : BOUGH_IDS) tree.bough_counts[bough] = tree.bough_leaf_counts[bough] = 0;

  std::unordered_map<std::string, std::string> bough_of_branch;
  for (const TreeBranch& branch : tree.branches) {
    bough_of_branch[branch.id] = branch.bough_id;
    if (tree.bough_counts.contains(branch.bough_id)) ++tree.bough_counts[branch.bough_id];
  }
  for (const TreeLeaf& leaf : tree.leaves) {
    const std::string& bough = leaf.parent_type == TreeParent::BOUGH ? leaf.parent_id : bough_of_branch[leaf.parent_id];
    if (!tree.bough_counts.contains(bough)) continue;
    ++tree.bough_counts[bough];
    ++tree.bough_leaf_counts[bough];
  }
}

}  // namespace

TreeData read_tree(KuzuDriver& driver, std::string_view participant) {
  TreeData tree;
  gather(tree, driver.conn(), participant);
  count(tree);
  return tree;
}

}  // namespace orrivane
