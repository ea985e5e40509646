/*
 * Writes one accepted offer to the graph and reports the outcome as a value. The node's type
 * decides the path: a Leaf is upserted and wired here, while a Branch goes through the same graph
 * write as reviewed candidates. Both paths use the first candidate Bough, so the entry point turns
 * away an offer without one before it chooses.
 */
#include "api/editor/offer_commit.h"

#include "api/editor/edges.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/graph_building/graph_write.h"
#include "engine/organisation/member_key.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

GraphOfferResult failure(const GraphOfferNode& node, std::string_view error) {
  return {.error = std::string(error), .name = node.name, .node_type = node.node_type};
}

// `node_id` is set here and left absent by `failure`, which is how a caller tells the two apart.
GraphOfferResult success(const GraphOfferNode& node, const std::string& id, bool is_wired) {
  GraphOfferResult result{.node_id = id, .name = node.name, .node_type = node.node_type};
  if (is_wired) result.boughs_linked = {node.candidate_boughs.front()};
  return result;
}

GraphOfferResult commit_leaf(KuzuDriver& driver, const GraphOfferNode& node, std::string_view person_id) {
  const std::string owner = nameless_refusal(person_id) ? "USER" : member_id_part(person_id);
  // The random tail lets the same person accept two offers of the same name without the second
  // upsert landing on the first node.
  const std::string id = fmt::format("OFFER_{}_{}_{}", owner, id_key(node.name), text::upper(crypto::random_hex(6)));
  upsert_node(driver.conn(), "Project", id, new_leaf(node.name, node.description, person_id, _now_ms()));

  // The node is written first because the edge starts at it. The geometry is recalculated only
  // when an edge was really written.
  const bool is_wired = _write_furthers_edges(driver, LEAF_FURTHERS_END, id, {{node.candidate_boughs.front()}}) > 0;
  if (is_wired) recalculate_holarchic_geometry(driver);
  return success(node, id, is_wired);
}

GraphOfferResult commit_branch(KuzuDriver& driver, const GraphOfferNode& node, std::string_view person_id) {
  const E2Candidate candidate{
      .name = node.name,
      .description = node.description,
      .basal_connections = {node.candidate_boughs.front()},
      .details = {{"action", "new"}},
  };
  // Whole seconds, cut to their last six digits: 1'700'000'123'456 ms gives 1'700'000'123 s and so
  // "offer123". The tag comes round again after 1'000'000 seconds, about eleven and a half days.
  const std::string session_tag = fmt::format("offer{}", _now_ms() / 1000 % 1'000'000);
  const E2WriteSummary summary = run_e2_graph_write({candidate}, session_tag, driver, person_id);
  // One candidate went in, so an empty list means that this one was not created. The check must
  // come before `front()` below.
  if (summary.created_nodes.empty()) {
    return failure(node, "no node written (may be a near-duplicate of an existing commitment)");
  }
  return success(node, summary.created_nodes.front().id, summary.basal_mappings > 0);
}

}  // namespace

GraphOfferResult _commit_ci_graph_offer(KuzuDriver& driver, const GraphOfferNode& node,
                                        std::string_view person_id) try {
  // Both commit functions call `candidate_boughs.front()`, which is undefined on an empty vector.
  if (node.candidate_boughs.empty()) return failure(node, "no valid Bough identified");
  const bool is_leaf = node.node_type == OfferNodeType::PROJECT;
  return is_leaf ? commit_leaf(driver, node, person_id) : commit_branch(driver, node, person_id);
} catch (const std::exception& error) {
  console::line("[CI GRAPH OFFER COMMIT ERROR]: {}", error.what());
  return failure(node, error.what());
}

}  // namespace orrivane
