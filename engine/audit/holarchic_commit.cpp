/*
 * Finds or creates the node an end describes and links it to its parent, then for a Leaf adds its
 * strain edges. Node and weld share one transaction; the strains follow outside it, so a failure
 * among them leaves the weld standing. Both steps look the node up through ids_of, so the same
 * rule of identity serves for welding and straining. The tier and weight of a new Leaf are
 * computed from the nodes it touches before it is written.
 */
#include "engine/audit/holarchic_commit.h"

#include <cmath>

#include "engine/core/ids.h"
#include "graph_store/upsert.h"
#include "support/crypto.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

// The tier of a new Leaf when no node it touches has a tier of its own.
constexpr std::int64_t UNANCHORED_TIER = 3;
constexpr std::int64_t OUTERMOST_TIER = 5;
// Raised to the power of the tier, so weight falls with distance from the centre: tier 2 weighs
// 0.7225, tier 3 about 0.614.
constexpr double WEIGHT_PER_TIER = 0.85;
/// A Leaf's weld weighs what any weld weighs that the person did not weigh themselves.
constexpr double WELD_WEIGHT = 0.5;

constexpr auto NODES_WITH_ID = "MATCH (n) WHERE n.id = $id RETURN label(n) AS label, n.id AS id";

// A BasalEnd matches by id alone, any other label by its description too, so one parent text can
// bring back several nodes.
constexpr auto NODES_WITH_ID_OR_DESCRIPTION = R"(
    MATCH (n) WHERE n.id = $id OR (label(n) <> 'BasalEnd' AND n.desc_text = $id)
    RETURN label(n) AS label, n.id AS id)";

// Nodes of other labels add no tier, so a Leaf that touches only those counts as unanchored.
constexpr std::array ANCHOR_TIERS{
    "MATCH (n:BasalEnd) WHERE n.id IN $ids RETURN n.tier AS tier",
    "MATCH (n:Project) WHERE n.id IN $ids OR n.desc_text IN $ids RETURN n.tier AS tier",
};

// Anchors at tiers 1 and 3 give 2, one below the more central. A lone anchor at tier 5 gives 5 and
// not 6, because of the cap.
std::int64_t tier_under(Connection& conn, const std::vector<std::string>& anchor_ids) {
  std::vector<std::int64_t> tiers;
  for (const char* query : ANCHOR_TIERS) {
    for (const Row& row : conn.execute(query, {{"ids", anchor_ids}})) {
      if (!row.is_null("tier")) tiers.push_back(row.integer("tier"));
    }
  }
  return tiers.empty() ? UNANCHORED_TIER : std::min(std::ranges::min(tiers) + 1, OUTERMOST_TIER);
}

/// An Entity has only a name to be known by. A member's end is only ever a Leaf of their own, so that one member's
/// commit never welds or strains another's Leaf, nor one that is no member's.
std::vector<std::string> ids_of(Connection& conn, const HolarchicEnd& end) {
  std::string query = end.node_label == WeldableTable::PROJECT ? "MATCH (n:Project) WHERE n.desc_text = $description"
                                                               : "MATCH (n:Entity) WHERE n.name = $description";
  // Without a contributor the description alone decides.
  if (end.node_label == WeldableTable::PROJECT && !end.contributor.empty()) query += " AND n.contributor = $member";
  return conn.execute(query + " RETURN n.id AS id", {{"description", end.description}, {"member", end.contributor}})
      .texts("id");
}

Params properties_of(Connection& conn, const HolarchicEnd& end) {
  // An Entity gets no tier, weight or embedding, so its anchors are never looked up.
  if (end.node_label == WeldableTable::ENTITY) return {{"name", end.description}, {"created_at", _now_ms()}};

  // The strained nodes count as anchors beside the parent, so a strained node nearer the centre
  // can set the tier.
  std::vector<std::string> anchor_ids = end.tension_nodes;
  anchor_ids.push_back(end.parent_id);
  const std::int64_t tier = tier_under(conn, anchor_ids);
  Params properties{{"name", end.description},
                    {"desc_text", end.description},
                    {"embedding", kuzu_safe_json_dumps(end.vector)},
                    {"tier", tier},
                    {"weight", std::pow(WEIGHT_PER_TIER, tier)},
                    {"created_at", _now_ms()}};
  if (!end.contributor.empty()) properties["contributor"] = end.contributor;
  return properties;
}

std::string find_or_create(Connection& conn, const HolarchicEnd& end) {
  // An existing node is returned before any property is computed or written.
  if (const std::vector<std::string> ids = ids_of(conn, end); !ids.empty()) return ids.front();
  std::string id = crypto::random_uuid();
  upsert_node(conn, name_of(end.node_label), id, properties_of(conn, end));
  return id;
}

void link(Connection& conn, const HolarchicEnd& end, std::string_view id, std::string_view rel,
          const KuzuResult& targets, const Params& properties = {}) {
  for (const Row& target : targets) {
    upsert_rel(conn, name_of(end.node_label), id, rel, target.text("label"), target.text("id"), properties,
               KEEP_EXISTING);
  }
}

/// False when there is no such parent.
bool weld_to_parent(Connection& conn, const HolarchicEnd& end) {
  // Held from the parent lookup to the end of the transaction, so that no other holder of the lock
  // can create the same node between the search for it and its creation.
  const auto held = conn.lock();
  const KuzuResult parents = conn.execute(NODES_WITH_ID_OR_DESCRIPTION, {{"id", end.parent_id}});
  // Leaving before find_or_create keeps a node without a parent out of the graph.
  if (parents.empty()) return false;
  const bool is_leaf = end.node_label == WeldableTable::PROJECT;
  const Params weld = is_leaf ? Params{{"weight", WELD_WEIGHT}} : Params{};
  conn.transaction(
      [&] { link(conn, end, find_or_create(conn, end), is_leaf ? "FURTHERS" : "RELEVANT_TO", parents, weld); });
  return true;
}

void add_strains(Connection& conn, const HolarchicEnd& leaf) {
  for (const std::string& strained_id : leaf.tension_nodes) {
    // An id that matches no node gives no rows, and so no edge.
    const KuzuResult strained = conn.execute(NODES_WITH_ID, {{"id", strained_id}});
    for (const std::string& id : ids_of(conn, leaf)) link(conn, leaf, id, "STRAINS", strained);
  }
}

}  // namespace

bool commit_to_holarchy(KuzuDriver& driver, const HolarchicEnd& end) {
  HolarchicEnd cleaned = end;
  cleaned.parent_id = sanitize_node_id(end.parent_id);
  for (std::string& id : cleaned.tension_nodes) id = sanitize_node_id(id);

  bool welded = false;
  guarded("[COMMIT ERROR]: ", [&] {
    // The result is stored before the strains are written: if add_strains throws, true is still
    // returned, while a throw from the weld itself leaves false and skips the strains.
    welded = weld_to_parent(driver.conn(), cleaned);
    if (end.node_label == WeldableTable::PROJECT) add_strains(driver.conn(), cleaned);
  });
  return welded;
}

}  // namespace orrivane
