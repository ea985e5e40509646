#include "graph_store/schema.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "graph_store/database.h"
#include "graph_store/tables.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Guards only the set. One initialisation of a file at a time is kept by the file's own lock, which its opening holds:
/// one graph's open, however slow or however it fails, holds no other's.
std::mutex SCHEMA_LOCK;
std::set<Path> SCHEMA_INITIALIZED;

bool initialized(const Path& path) {
  const std::lock_guard held(SCHEMA_LOCK);
  return SCHEMA_INITIALIZED.contains(path);
}

/// A table as a file of this version has it.
struct CurrentTable {
  std::string_view kind;
  std::vector<std::string> members;

  bool is_node_table() const { return kind.starts_with("NODE"); }
  bool has(std::string_view name) const;
};

bool is_pair(std::string_view member) { return member.starts_with("FROM "); }

std::string name_of_member(std::string_view member) {
  return is_pair(member) ? std::string(member) : text::before(member, " ");
}

bool CurrentTable::has(std::string_view name) const {
  return std::ranges::any_of(members, [&](std::string_view member) { return name_of_member(member) == name; });
}

OrderedMap<CurrentTable> apply_migrations() {
  OrderedMap<CurrentTable> tables;
  for (const Table& declared : schema_tables()) {
    CurrentTable& table = tables[declared.name] = {declared.kind, text::split(declared.members, ", ")};
    if (table.is_node_table()) table.members.emplace(table.members.begin(), "id STRING PRIMARY KEY");
  }
  for (const Migration& migration : schema_migrations()) {
    CurrentTable& table = tables[migration.table];
    for (const std::string& member : text::split(migration.members, ", ")) {
      if (!table.has(name_of_member(member))) table.members.push_back(member);
    }
    std::stable_partition(table.members.begin(), table.members.end(), is_pair);
  }
  return tables;
}

const OrderedMap<CurrentTable>& current_tables() {
  static const OrderedMap<CurrentTable> TABLES = apply_migrations();
  return TABLES;
}

std::string create_statement(std::string_view name, const CurrentTable& table) {
  return fmt::format("CREATE {} {}({})", table.kind, name, text::join(table.members, ", "));
}

/// Runs a statement whose work may have been done already.
void _exec(Connection& conn, const std::string& statement, bool best_effort = false) {
  try {
    conn.execute(statement);
  } catch (const StorageError&) {
    throw;
  } catch (const GraphError& error) {
    const bool done = text::contains_any(error.what(), {"already exists", "already defined", "already has property"});
    if (!done && !best_effort) throw;
  }
}

void create_all(Connection& conn) {
  conn.transaction([&] {
    for (const auto& [name, table] : current_tables()) conn.execute(create_statement(name, table));
  });
}

/// Each table that the file has, by its name, with its type: "NODE" or "REL".
using HeldTables = std::map<std::string, std::string>;

HeldTables tables_in(Connection& conn) {
  HeldTables held;
  for (const Row& table : conn.execute("CALL show_tables() RETURN name, type")) {
    held[table.text("name")] = table.text("type");
  }
  return held;
}

/// Every graph of this program holds the basal ends' table from its first write, so a file with tables and not that
/// one was made by another program, and is left as it is.
void require_own_file(const Connection& conn, const HeldTables& held) {
  if (held.empty() || held.contains("BasalEnd")) return;
  throw StorageError(
      fmt::format("The graph {} was made by another program, so it is left as it is.", conn.path().string()));
}

/// What the migrations of one table add to it: properties, pairs of node tables, or both.
struct Added {
  bool properties = false;
  bool pairs = false;
};

const std::map<std::string, Added>& added_by_migrations() {
  static const std::map<std::string, Added> ADDED = [] {
    std::map<std::string, Added> added;
    for (const Migration& migration : schema_migrations()) {
      Added& table = added[std::string(migration.table)];
      for (const std::string& member : text::split(migration.members, ", ")) {
        (is_pair(member) ? table.pairs : table.properties) = true;
      }
    }
    return added;
  }();
  return ADDED;
}

/// What the file holds of what the migrations add to the tables that it has: properties by name, and a rel table's
/// pairs as "FROM A TO B". Only a migration adds to a table that exists, so nothing else is read: each read is a
/// statement, which a process that meets the file for the first time pays for in full.
std::map<std::string, std::set<std::string>> migrated_members_in(Connection& conn, const HeldTables& tables) {
  std::map<std::string, std::set<std::string>> held;
  for (const auto& [name, added] : added_by_migrations()) {
    const auto table = tables.find(name);
    if (table == tables.end()) continue;
    std::set<std::string>& members = held[name];
    if (added.properties) {
      for (const std::string& property :
           conn.execute(fmt::format("CALL table_info('{}') RETURN name", name)).texts("name")) {
        members.insert(property);
      }
    }
    if (!added.pairs || table->second == "NODE") continue;
    for (const Row& pair : conn.execute(fmt::format("CALL show_connection('{}') RETURN *", name))) {
      members.insert(fmt::format("FROM {} TO {}", pair.text("source table name"), pair.text("destination table name")));
    }
  }
  return held;
}

/// Only what the file lacks is sent, so that a file that has it all is opened without a write to its log.
void migrate(Connection& conn, const HeldTables& tables) {
  const std::map<std::string, std::set<std::string>> held = migrated_members_in(conn, tables);
  for (const auto& [name, table] : current_tables()) {
    if (!tables.contains(name)) _exec(conn, create_statement(name, table));
  }
  for (const Migration& migration : schema_migrations()) {
    const auto found = held.find(std::string(migration.table));
    for (const std::string& member : text::split(migration.members, ", ")) {
      if (found != held.end() && found->second.contains(name_of_member(member))) continue;
      _exec(conn, fmt::format("ALTER TABLE {} ADD {}", migration.table, member), migration.best_effort);
    }
  }
}

void require_table(std::string_view name, bool of_nodes, const Params& properties) {
  const CurrentTable* table = current_tables().find(name);
  if (!table || table->is_node_table() != of_nodes) {
    throw GraphError(fmt::format("The schema has no {} table '{}'", of_nodes ? "node" : "rel", name));
  }
  for (const auto& [property, value] : properties) {
    if (is_pair(property) || !table->has(property)) {
      throw GraphError(fmt::format("The table {} has no property '{}'", name, property));
    }
  }
}

}  // namespace

void init_schema(Connection& conn, SchemaStart start) {
  const auto held = conn.lock();
  if (start == SchemaStart::EMPTY_FILE) {
    forget_schema(conn.path());
    create_all(conn);
  } else if (!initialized(conn.path())) {
    const HeldTables held = tables_in(conn);
    require_own_file(conn, held);
    migrate(conn, held);
  }
  bool first = false;
  {
    const std::lock_guard recorded(SCHEMA_LOCK);
    first = SCHEMA_INITIALIZED.insert(conn.path()).second;
  }
  if (first) console::line("[LADYBUG]: Schema ready — {}", conn.path().string());
}

void forget_schema(const Path& db_path) {
  const std::lock_guard held(SCHEMA_LOCK);
  SCHEMA_INITIALIZED.erase(db_path);
}

void require_node_table(std::string_view label, const Params& properties) { require_table(label, true, properties); }

void require_rel_table(std::string_view rel_type, const Params& properties) {
  require_table(rel_type, false, properties);
}

std::optional<std::string> column_type(std::string_view table, std::string_view property) {
  const CurrentTable* found = current_tables().find(table);
  if (!found || is_pair(property)) return std::nullopt;
  for (const std::string& member : found->members) {
    if (!is_pair(member) && name_of_member(member) == property) return text::before(text::after(member, " "), " ");
  }
  return std::nullopt;
}

}  // namespace orrivane
