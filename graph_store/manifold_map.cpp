/*
 * Reads nodes into maps keyed by id, either all basal ends with optional embeddings or the
 * standing of chosen ids. The first prints a failed read and carries on with an empty map; the
 * second queries one table after another and lets errors through.
 */
#include "graph_store/manifold_map.h"

#include "graph_store/manifold.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto BASAL_ENDS = R"(
    MATCH (n:BasalEnd) RETURN n.id AS id, n.name AS name, coalesce(n.tier, 0) AS tier, coalesce(n.weight, 1.0) AS weight)";

// All return the same three columns, with NULL where a table gives no value, so one loop can read
// them. Their order decides which table wins for an id held by several.
constexpr std::array STANDING_LOOKUPS{
    "MATCH (n:BasalEnd) WHERE n.id IN $ids RETURN n.id AS id, n.weight AS weight, n.tier AS tier",
    "MATCH (n:Project) WHERE n.id IN $ids RETURN n.id AS id, n.weight AS weight, NULL AS tier",
    "MATCH (n:Threat) WHERE n.id IN $ids RETURN n.id AS id, NULL AS weight, NULL AS tier",
    "MATCH (n:Entity) WHERE n.id IN $ids RETURN n.id AS id, NULL AS weight, NULL AS tier",
};

std::optional<std::vector<float>> embedding_of(const std::string& name, const EmbeddingFunction& embed) try {
  if (!embed) return std::nullopt;
  return embed(name);
} catch (const std::exception&) {
  // A failing embedder costs this entry its embedding, not the whole map.
  return std::nullopt;
}

}  // namespace

ManifoldMap get_manifold_map_kuzu(KuzuDriver& driver, const EmbeddingFunction& get_embedding_fn) {
  KuzuResult ends;
  if (!guarded("[MANIFOLD ERROR]: Could not load BasalEnd nodes: ",
               [&] { ends = driver.conn().execute(BASAL_ENDS); })) {
    return {};
  }
  ManifoldMap map;
  for (const Row& row : ends) {
    const std::string id = row.text("id");
    const std::string name = text::or_else(row.text("name"), id);
    map[id] = {id, name, row.integer("tier"), row.number("weight"), embedding_of(name, get_embedding_fn)};
  }
  if (map.size() < MANIFOLD_SIZE) {
    console::line("  -> [!] WARNING: Manifold asymmetrical. Only {}/16 nodes found.", map.size());
  } else {
    console::line("  -> [OK] Manifold Calibrated: {} Basal Ends synchronized.", map.size());
  }
  return map;
}

NodeMetadata get_node_metadata_kuzu(Connection& conn, const std::vector<std::string>& node_ids) {
  constexpr NodeStanding DEFAULTS;
  NodeMetadata found;
  for (const std::string_view lookup : STANDING_LOOKUPS) {
    // Only ids still unfound go on to the next table, so an earlier match is never overwritten,
    // and the remaining queries are skipped once all are found.
    const auto missing = lists::filter(node_ids, [&](const std::string& id) { return !found.contains(id); });
    if (missing.empty()) break;
    for (const Row& row : conn.execute(lookup, {{"ids", missing}})) {
      // A threat has neither weight nor tier, so it gets 0.5 and 3.
      found[row.text("id")] = {row.number("weight", DEFAULTS.weight), row.integer("tier", DEFAULTS.tier)};
    }
  }
  return found;
}

}  // namespace orrivane
