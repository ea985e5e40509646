#include "engine/audit/entity_suppression.h"

#include <stdexcept>

#include "support/files.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NAMES_CONTAINING = "MATCH (n) WHERE toLower(n.name) CONTAINS toLower($name) RETURN count(n) AS cnt";

Path suppression_file() { return paths::data_folder() / "entity_suppression.json"; }

}  // namespace

SuppressedEntities _load_suppressed_entities() {
  const Path path = suppression_file();
  const std::string content = files::read(path).value_or("");
  if (!text::is_valid_utf8(content)) throw std::runtime_error(fmt::format("{} is not UTF-8 text", path.string()));

  const Json entries = json::parse(content).value_or(nullptr);
  if (!entries.is_array()) return {};
  SuppressedEntities suppressed;
  for (const Json& entry : entries) {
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
