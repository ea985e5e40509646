#pragma once

#include <memory>
#include <string_view>

#include "graph_store/driver.h"
#include "support/json.h"

namespace orrivane::test {

/// A group's record kept under `stem` in the data folder, as a build of any age left it: the file that the service
/// reads beside the graph of that stem.
void keep_group_record(std::string_view stem, const Json& record);

/// A real graph in the sandbox's data folder, with the manifold seeded, and short ways to fill and read it.
class Graph {
 public:
  explicit Graph(std::string_view name = "graph");

  KuzuDriver& driver() const { return *driver_; }
  Connection& conn() const { return driver_->conn(); }

  /// Creates or updates a node of any table.
  void node(std::string_view label, std::string_view id, const Params& props = {}) const;
  /// An edge between two existing nodes of any tables.
  void edge(std::string_view from, std::string_view rel, std::string_view to, const Params& props = {}) const;

  /// A Branch that furthers `bough`.
  void branch(std::string_view id, std::string_view name, std::string_view bough, double weight = 0.8) const;
  /// An active Leaf that furthers `parent`, a Branch or a basal end. `props` add to its properties or replace them.
  void leaf(std::string_view id, std::string_view name, std::string_view parent, double weight = 0.8,
            const Params& props = {}) const;

  /// One property of one node; null when there is no such node.
  GraphValue property(std::string_view label, std::string_view id, std::string_view name) const;
  /// How often a pattern matches: `count("(:Project)-[:FURTHERS]->()")`.
  std::int64_t count(std::string_view pattern) const;

  /// Makes every statement that names this column fail.
  void break_column(std::string_view table, std::string_view column) const;

 private:
  std::shared_ptr<KuzuDriver> driver_;
};

}  // namespace orrivane::test
