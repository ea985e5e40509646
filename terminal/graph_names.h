#pragma once

#include <string>
#include <string_view>

#include "support/paths.h"

namespace orrivane {

/// The graph in the data folder of the person that a name names: its `PersonName` graph. Throws as
/// `PersonName::read` does for a name that can't be read, so a name never reaches another's graph nor leads out of
/// the folder.
Path graph_named(std::string_view name);

/// The name by which a graph in the data folder is listed, and by which `graph_named` finds it again: the name that
/// its marker keeps as its maker's, else its file's name.
std::string listed_name(const Path& graph);

}  // namespace orrivane
