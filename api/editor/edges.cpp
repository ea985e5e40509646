/*
 * Reads the connections that a client sends and writes or removes the edges they stand for. Each
 * item is reduced to an id and an optional weight, and each edge is then written under its own
 * guard, so that one failure doesn't stop the rest. Rewiring a Branch uses the same writer inside
 * a transaction. The writers leave recalculating the geometry to their caller, whereas removal
 * does it itself.
 */
#include "api/editor/edges.h"

#include "api/http/message.h"
#include "engine/core/manifold_upkeep.h"
#include "graph_store/manifold.h"
#include "graph_store/upsert.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

constexpr auto UNWIRE_BRANCH = "MATCH (:PersonalEnd {id: $id})-[r:FURTHERS]->(:BasalEnd) DELETE r";

std::string target_of(const Json& item) {
  const Json& id = connection_id(item);
  // The empty string marks an item without an id, which both readers below drop.
  return id.is_null() ? "" : json::plain_text(id);
}

}  // namespace

const Json& connection_id(const Json& item) { return item.is_object() ? json::at(item, "id") : item; }

std::vector<ConnectionItem> read_connections(const ConnectionList& items) {
  std::vector<ConnectionItem> connections;
  for (const Json& item : items) {
    ConnectionItem connection{target_of(item), json::as_number(json::at(item, "weight"))};
    // Checked before the id, so a bad weight is refused even on an item that would be dropped
    // next.
    if (json::has(item, "weight") && !connection.weight) throw http::Error(422, "Connection weight must be a number.");
    if (!connection.id.empty()) connections.push_back(std::move(connection));
  }
  return connections;
}

ConnectionItem _require_single_bough(const ConnectionList& basal_connections) {
  std::vector<std::string> targets = lists::map(basal_connections, target_of);
  // Items without an id don't count: one Bough beside an empty item passes, the same Bough twice
  // doesn't. `read_connections` drops the same items, so its first entry is the target checked
  // here.
  std::erase(targets, "");
  if (targets.size() != 1 || !manifold_slot(targets.front())) {
    throw http::Error(422, "A Branch must connect to exactly one Bough.");
  }
  return read_connections(basal_connections).front();
}

int write_edges(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id,
                const std::vector<ConnectionItem>& connections, std::string_view failure_tag) {
  const std::int64_t now = _now_ms();
  int written = 0;
  for (const ConnectionItem& target : connections) {
    // Only an absent weight takes the default, 0.7 for BRANCH_FURTHERS_END for example; a weight
    // of 0 is kept.
    const double weight = target.weight.value_or(kind.default_weight);
    guarded(fmt::format("{}{} failed: ", failure_tag, target.id), [&] {
      // An end that names no node makes no edge, and is not counted as one.
      if (upsert_rel(driver.conn(), name_of(kind.from), from_id, kind.rel, name_of(kind.to), target.id,
                     {{"weight", weight}, {"created_at", now}}, Params{{"weight", weight}})) {
        ++written;
      }
    });
  }
  return written;
}

int _write_furthers_edges(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id,
                          const std::vector<ConnectionItem>& connections) {
  return write_edges(driver, kind, from_id, connections,
                     fmt::format("[_write_furthers_edges] {}:{}→{}:", kind.from, from_id, kind.to));
}

int _write_branch_bough_wiring(KuzuDriver& driver, std::string_view branch_id, const ConnectionItem& bough_item) {
  // In one transaction: two rewirings that overlapped could leave two edges, and the old edge goes only together with
  // the new one, so that a Branch whose new edge the store refuses keeps the Bough it had.
  bool unwired = false;
  int written = 0;
  try {
    driver.conn().transaction([&] {
      driver.conn().execute(UNWIRE_BRANCH, {{"id", branch_id}});
      unwired = true;
      written = _write_furthers_edges(driver, BRANCH_FURTHERS_END, branch_id, {bough_item});
    });
  } catch (const GraphError&) {
    // If the old edges could not be removed, the error is the caller's. After that the result is a
    // plain 0 and not `written`, which may already be 1 when the commit fails.
    if (!unwired) throw;
    return 0;
  }
  return written;
}

void remove_edge(KuzuDriver& driver, const EdgeKind& kind, std::string_view from_id, std::string_view to_id) {
  // Cypher takes no parameters for labels and relation types, so these are formatted in from the
  // edge kind, while the ids stay parameters.
  driver.conn().execute(
      fmt::format("MATCH (:{} {{id: $source}})-[r:{}]->(:{} {{id: $target}}) DELETE r", kind.from, kind.rel, kind.to),
      {{"source", from_id}, {"target", to_id}});
  recalculate_holarchic_geometry(driver);
}

}  // namespace orrivane
