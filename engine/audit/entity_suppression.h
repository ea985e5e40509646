#pragma once

#include <set>
#include <string>
#include <string_view>

#include "graph_store/driver.h"

/// The names that the entity monitor must not offer: those refused for good, and those that the graph holds already.
namespace orrivane {

/// One list for all identities, kept in the data folder. Entries are stored exactly as they are.
using SuppressedEntities = std::set<std::string>;

/// Empty when the file is missing or holds no JSON list. Throws when it is there and can't be read as UTF-8 text, so
/// that no save erases it.
SuppressedEntities _load_suppressed_entities();

/// Replaces the file atomically. A failure is printed, not thrown.
void _save_suppressed_entities(const SuppressedEntities& suppressed);

/// Whether the name of any node of any table contains `name`, in any letter case. Throws GraphError.
bool _entity_in_graph(std::string_view name, KuzuDriver& driver);

}  // namespace orrivane
