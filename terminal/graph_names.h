#pragma once

#include <string>
#include <string_view>

#include "support/paths.h"

namespace orrivane {

/// The graph in the data folder that a name reaches: the file of that very name when there is one and the name can be
/// a file's name as it stands, else the graph of the identity of that name (its safe name followed by ".db"). So a
/// graph listed by its file's name is found again by that name, and no name leads out of the folder.
Path graph_named(std::string_view name);

/// The name by which a graph in the data folder is listed, and by which `graph_named` finds it again.
std::string listed_name(const Path& graph);

}  // namespace orrivane
