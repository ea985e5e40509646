#pragma once

#include <span>
#include <string>
#include <string_view>

/// The storage format of every graph, as data. Each `member` is a piece of DDL: a column such as "name STRING" or
/// "owned BOOLEAN DEFAULT false", or a pair of node tables such as "FROM Project TO BasalEnd".
namespace orrivane {

struct Table {
  std::string_view kind;  ///< "NODE TABLE", "REL TABLE" or "REL TABLE GROUP".
  std::string_view name;
  std::string_view members;  ///< Separated by ", ". A node table's `id` goes without saying.
};

/// Members that a file from an earlier version may lack. Where the table declares one too, a new file follows the
/// table, so the column has no default there.
struct Migration {
  std::string_view table;
  std::string_view members;
  bool best_effort = false;  ///< When the database refuses it, the graph opens all the same.
};

/// In the order of creation.
std::span<const Table> schema_tables();
std::span<const Migration> schema_migrations();

/// A pattern that matches every edge of rel table `rel`, such as "(:Project:BasalEnd)-[r:FURTHERS]->(:BasalEnd)":
/// each end is named by the node tables that the table's pairs, migrations included, put there. The library matches
/// ends named so several times faster than bare ones, which it tries against every node table.
std::string every_edge_pattern(std::string_view rel);

}  // namespace orrivane
