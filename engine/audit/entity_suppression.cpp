/*
 * Keeps the refused names as a JSON list in the data folder and checks by query whether the graph
 * holds a name. Loading and saving deal with the whole set at once, so a save must be given every
 * name that is to stay.
 */
#include "engine/audit/entity_suppression.h"

#include "support/files.h"
#include "support/guarded.h"
#include "support/json_file.h"

namespace orrivane {
namespace {

constexpr auto NAMES_CONTAINING = "MATCH (n) WHERE toLower(n.name) CONTAINS toLower($name) RETURN count(n) AS cnt";

Path suppression_file() { return paths::data_folder() / "entity_suppression.json"; }

}  // namespace

SuppressedEntities _load_suppressed_entities() {
  const Json entries = json_file::read_utf8(suppression_file());
  if (!entries.is_array()) return {};
  SuppressedEntities suppressed;
  for (const Json& entry : entries) {
    // Entries that aren't strings are dropped, and the next save leaves them out.
    if (entry.is_string()) suppressed.insert(entry.get<std::string>());
  }
  return suppressed;
}

void _save_suppressed_entities(const SuppressedEntities& suppressed) {
  guarded("[ENTITY MONITOR]: Could not save suppression list: ",
          [&] { files::replace(suppression_file(), json::spaced(suppressed)); });
}

bool _entity_in_graph(std::string_view name, KuzuDriver& driver) {
  return driver.conn().execute(NAMES_CONTAINING, {{"name", name}}).count("cnt") > 0;
}

}  // namespace orrivane
