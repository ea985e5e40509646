#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph_store/connection.h"

namespace orrivane {

enum class SchemaStart { EMPTY_FILE, EXISTING_FILE };

/// Gives the database every table that it lacks, and every column and pair that a migration adds and it lacks, and
/// prints that it is ready. An existing file is gone through once per process, under the file's own lock: the
/// initialisations of two files run side by side. Throws GraphError; the next call then starts over.
void init_schema(Connection& conn, SchemaStart start);

/// The file at this path may be another from now on.
void forget_schema(const Path& db_path);

/// Names can't be bound as parameters. These checks are what lets one go into a statement's text: each throws
/// GraphError unless the schema has the table with all of these properties.
void require_node_table(std::string_view label, const Params& properties = {});
void require_rel_table(std::string_view rel_type, const Params& properties = {});

/// The type that a node or rel table declares for a property, such as "STRING" or "INT64"; nothing when the schema
/// has no such table or property.
std::optional<std::string> column_type(std::string_view table, std::string_view property);

}  // namespace orrivane
