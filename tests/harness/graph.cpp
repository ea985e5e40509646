/*
 * Opens a named graph database in the data folder, initialises its schema, and then fills, queries
 * or damages it through statements built from the arguments. Nodes and edges are written by the
 * upsert helpers, and an edge first looks up the table of an end that is known only by its id, so
 * that node must exist beforehand.
 */
#include "tests/harness/graph.h"

#include <stdexcept>

#include "graph_store/genesis.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/files.h"
#include "support/paths.h"
#include "tests/harness/sandbox.h"

namespace orrivane::test {

void keep_group_record(std::string_view stem, const Json& record) {
  files::replace(paths::data_folder() / fmt::format("{}_admin.json", stem), json::indented(record));
}
namespace {

std::string table_of(Connection& conn, std::string_view id) {
  const auto node = conn.execute("MATCH (n) WHERE n.id = $id RETURN label(n) AS label", {{"id", id}}).single();
  if (!node) throw std::invalid_argument(fmt::format("The test graph has no node '{}'", id));
  return node->text("label");
}

}  // namespace

Graph::Graph(std::string_view name) {
  FakeConsole unheard;
  // Declared after `unheard` and so destroyed before it: the replacement ends before the console
  // that it refers to is gone.
  const Seam<console::Console>::Replacement quietly(console::seam(), unheard);
  driver_ = get_driver(paths::data_folder() / fmt::format("{}.db", name));
  initialize_manifold_schema_kuzu(*driver_);
}

void Graph::node(std::string_view label, std::string_view id, const Params& props) const {
  upsert_node(conn(), label, id, props);
}

void Graph::edge(std::string_view from, std::string_view rel, std::string_view to, const Params& props) const {
  upsert_rel(conn(), table_of(conn(), from), from, rel, table_of(conn(), to), to, props);
}

void Graph::branch(std::string_view id, std::string_view name, std::string_view bough, double weight) const {
  node("PersonalEnd", id, {{"name", name}, {"desc_text", name}, {"created_at", _now_ms()}});
  // The table of the bough is fixed here, so it must be a BasalEnd, whereas `leaf` looks up the
  // table of its parent.
  upsert_rel(conn(), "PersonalEnd", id, "FURTHERS", "BasalEnd", bough, {{"weight", weight}, {"created_at", _now_ms()}});
}

void Graph::leaf(std::string_view id, std::string_view name, std::string_view parent, double weight,
                 const Params& props) const {
  Params all{{"name", name}, {"desc_text", name}, {"status", "ACTIVE"}, {"created_at", _now_ms()}};
  // Laid over the defaults, so a "status" in `props` replaces ACTIVE and a key without a default
  // is added.
  for (const auto& [key, value] : props) all[key] = value;
  node("Project", id, all);
  upsert_rel(conn(), "Project", id, "FURTHERS", table_of(conn(), parent), parent,
             {{"weight", weight}, {"created_at", _now_ms()}});
}

GraphValue Graph::property(std::string_view label, std::string_view id, std::string_view name) const {
  // A parameter can stand only for a value, so the label and the property name are written into
  // the statement itself.
  const std::string statement = fmt::format("MATCH (n:{} {{id: $id}}) RETURN n.{} AS value", label, name);
  const std::optional<Row> row = conn().execute(statement, {{"id", id}}).single();
  return row ? (*row)["value"] : GraphValue();
}

std::int64_t Graph::count(std::string_view pattern) const {
  return conn().execute(fmt::format("MATCH {} RETURN count(*) AS n", pattern)).count("n");
}

void Graph::break_column(std::string_view table, std::string_view column) const {
  // Renaming keeps the stored values: `weight` becomes `broken_weight`, and only statements with
  // the old name are affected.
  conn().execute(fmt::format("ALTER TABLE {0} RENAME {1} TO broken_{1}", table, column));
}

}  // namespace orrivane::test
