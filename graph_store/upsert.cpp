/*
 * Makes one call create a node or an edge that is missing, or update one that is there. Labels and
 * property names become part of the statement text, so the schema checks them first; ids and
 * property values travel as parameters. The existence check and the write that depends on it run
 * under one hold of the connection's lock.
 */
#include "graph_store/upsert.h"

#include <utility>

#include "graph_store/schema.h"

namespace orrivane {
namespace {

/// Runs `statement`, and sets `properties` on what it calls `variable`.
KuzuResult execute_setting(Connection& conn, std::string statement, Params keys, std::string_view variable,
                           const Params& properties, std::string_view ending = "") {
  // Only the first property gets " SET "; the exchange leaves ", " for the rest, so `name` and
  // `tier` on `n` give " SET n.name = $name, n.tier = $tier". Without properties the statement
  // runs with no SET at all.
  std::string_view separator = " SET ";
  for (const auto& [name, value] : properties) {
    statement += fmt::format("{0}{1}.{2} = ${2}", std::exchange(separator, ", "), variable, name);
    keys[name] = value;
  }
  return conn.execute(statement.append(ending), keys);
}

// An `id` left in would overwrite the `$id` key of the CREATE, and on an update would set the very
// id that the node was matched by.
Params without_id(Params properties) {
  properties.erase("id");
  return properties;
}

}  // namespace

bool node_exists(Connection& conn, std::string_view label, std::string_view id) {
  require_node_table(label);
  return !conn.execute(fmt::format("MATCH (n:{} {{id: $pk}}) RETURN n.id AS id", label), {{"pk", id}}).empty();
}

void upsert_node(Connection& conn, std::string_view label, std::string_view pk_val, const Params& create_props,
                 const UpdateProps& update_props) {
  const Params created = without_id(create_props);
  const Params updated = without_id(update_props.value_or(create_props));
  require_node_table(label, created);
  require_node_table(label, updated);

  const auto held = conn.lock();
  if (!node_exists(conn, label, pk_val)) {
    execute_setting(conn, fmt::format("CREATE (n:{} {{id: $id}})", label), {{"id", pk_val}}, "n", created);
  } else if (!updated.empty()) {
    execute_setting(conn, fmt::format("MATCH (n:{} {{id: $pk}})", label), {{"pk", pk_val}}, "n", updated);
  }
}

bool upsert_rel(Connection& conn, std::string_view from_label, std::string_view from_id, std::string_view rel_type,
                std::string_view to_label, std::string_view to_id, const Params& create_props,
                const UpdateProps& update_props) {
  const Params& updated = update_props ? *update_props : create_props;
  require_node_table(from_label);
  require_node_table(to_label);
  require_rel_table(rel_type, create_props);
  require_rel_table(rel_type, updated);

  const Params ends{{"fid", from_id}, {"tid", to_id}};
  const std::string from = fmt::format("(a:{} {{id: $fid}})", from_label);
  const std::string to = fmt::format("(b:{} {{id: $tid}})", to_label);
  const std::string match_edge = fmt::format("MATCH {}-[r:{}]->{}", from, rel_type, to);

  const auto held = conn.lock();
  if (conn.execute(match_edge + " RETURN count(r) AS cnt", ends).count("cnt") == 0) {
    const std::string create = fmt::format("MATCH {}, {} CREATE (a)-[r:{}]->(b)", from, to, rel_type);
    // The count above is 0 for a missing edge and for a missing end alike. With an end missing,
    // this MATCH finds no pair, so nothing is created and no row comes back.
    return !execute_setting(conn, create, ends, "r", create_props, " RETURN a.id AS id").empty();
  }
  if (!updated.empty()) execute_setting(conn, match_edge, ends, "r", updated);
  return true;
}

}  // namespace orrivane
