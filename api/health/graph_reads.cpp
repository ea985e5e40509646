#include "api/health/graph_reads.h"

#include <algorithm>

#include "graph_store/walkers.h"

namespace orrivane {

Json stored_json(const Row& row, std::string_view column) {
  const std::string stored = row.text(column);
  return stored.empty() ? Json::object() : json::parse(stored).value_or(Json::object());
}

std::vector<BoughLoad> loaded_boughs(KuzuDriver& driver) {
  std::vector<BoughLoad> loads;
  for (const auto& [id, load] : get_pillar_loading(driver).loading) {
    if (load > 0.0) loads.push_back({id, load});
  }
  std::ranges::stable_sort(loads, std::greater(), &BoughLoad::load);
  return loads;
}

std::vector<HindrancePair> strongest_hindrance(KuzuDriver& driver) {
  const KuzuResult rows = driver.conn().execute(
      "MATCH (a:Project)-[:HINDERS]->(b:Project) "
      "WHERE a.contributor <> '' AND b.contributor <> '' AND a.contributor <> b.contributor "
      "RETURN a.contributor AS ca, b.contributor AS cb, COUNT(*) AS cnt ORDER BY cnt DESC LIMIT 5");
  std::vector<HindrancePair> pairs;
  for (const Row& row : rows) pairs.push_back({row.text("ca"), row.text("cb"), row.integer("cnt")});
  return pairs;
}

}  // namespace orrivane
