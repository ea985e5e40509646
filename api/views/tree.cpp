#include "api/views/tree.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "graph_store/manifold.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto BRANCHES = "(n:PersonalEnd)-[:FURTHERS]->(parent:BasalEnd)";
constexpr auto LEAVES_ON_BRANCHES = "(n:Project)-[:FURTHERS]->(parent:PersonalEnd)";
constexpr auto LEAVES_ON_BOUGHS = "(n:Project)-[:FURTHERS]->(parent:BasalEnd {tier: 1})";

/// A node's id, and its name or else its id, moved out of its row, which is read for the tree alone.
std::pair<std::string, std::string> id_and_label(Row& node) {
  std::string id = node.take_text("id");
  std::string name = node.take_text("name");
  return {id, name.empty() ? id : std::move(name)};
}

/// A read that fails fails the tree: one drawn without its rows would show the graph as other than it is. Each read's
/// rows are made and moved into the tree beside the reads after it.
void gather(TreeData& tree, Connection& conn, std::string_view participant) {
  std::unordered_set<std::string, TextHash, std::equal_to<>> placed;
  Connection::ReadsInTurn reads(conn);
  const auto read = [&](std::string_view pattern, std::function<void(std::vector<Row>)> use) {
    reads.read(fmt::format("MATCH {} WHERE $participant = '' OR n.attributed_by = $participant "
                           "RETURN n.id AS id, n.name AS name, parent.id AS parent",
                           pattern),
               [use = std::move(use)](KuzuResult rows) { use(std::move(rows).data()); },
               {{"participant", participant}});
  };
  read(BRANCHES, [&](std::vector<Row> rows) {
    for (Row& row : rows) {
      auto [id, label] = id_and_label(row);
      tree.branches.push_back({std::move(id), std::move(label), row.take_text("parent")});
    }
  });
  read(LEAVES_ON_BRANCHES, [&](std::vector<Row> rows) {
    for (Row& row : rows) {
      auto [id, label] = id_and_label(row);
      placed.insert(id);
      tree.leaves.push_back({std::move(id), std::move(label), row.take_text("parent"), TreeParent::BRANCH});
    }
  });
  read(LEAVES_ON_BOUGHS, [&](std::vector<Row> rows) {
    for (Row& row : rows) {
      if (placed.contains(row.text_view("id"))) continue;
      auto [id, label] = id_and_label(row);
      placed.insert(id);
      tree.leaves.push_back({std::move(id), std::move(label), row.take_text("parent"), TreeParent::BOUGH});
    }
  });
  reads.wait();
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
