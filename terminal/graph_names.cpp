#include "terminal/graph_names.h"

#include "engine/organisation/group_admin.h"
#include "engine/organisation/person_name.h"

namespace orrivane {

Path graph_named(const PersonName& name) { return name.graph(); }

std::string listed_name(const Path& graph) {
  const std::string stem = graph.stem().string();
  try {
    if (const GroupAdminRecord record = group_record_under(stem); !record.empty()) {
      return group_display_name(record, stem);
    }
  } catch (const std::exception&) {
    return stem;  // A record that can't be read leaves the group listed by its files' stem.
  }
  return recorded_maker(stem).value_or(stem);
}

}  // namespace orrivane
