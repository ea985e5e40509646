#pragma once

#include <string>
#include <string_view>

#include "engine/organisation/person_name.h"
#include "support/paths.h"

namespace orrivane {

/// The graph in the data folder of the person that a name names: its `PersonName` graph. A name is read before it
/// names one, so a name never reaches another's graph nor leads out of the folder.
Path graph_named(const PersonName& name);

/// The name by which a graph in the data folder is listed, and by which `graph_named` finds it again: the name that
/// its marker keeps as its maker's, else its file's name. A group's graph is listed by the group's name as typed.
std::string listed_name(const Path& graph);

}  // namespace orrivane
