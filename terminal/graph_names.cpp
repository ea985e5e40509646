#include "terminal/graph_names.h"

#include "engine/organisation/person_name.h"

namespace orrivane {

Path graph_named(std::string_view name) { return PersonName::read(name).graph(); }

std::string listed_name(const Path& graph) {
  const std::string stem = graph.stem().string();
  return recorded_maker(stem).value_or(stem);
}

}  // namespace orrivane
