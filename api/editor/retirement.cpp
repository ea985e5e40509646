/*
 * Completes, releases or deletes a Leaf, and words the warning that can precede a release. The
 * three writes get their driver from the organisation's guard before they touch the graph.
 * Releasing and deleting are followed by a recalculation of the geometry, while completing is not.
 * The warning only reads, and gives an empty text when it has nothing to say.
 */
#include "api/editor/retirement.h"

#include "api/editor/guards.h"
#include "api/editor/nodes.h"
#include "api/http/message.h"
#include "engine/briefs/cohesion.h"
#include "engine/core/ends.h"
#include "engine/core/manifold_upkeep.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t PAIRS_NAMED = 3;

constexpr auto COMPLETE =
    "MATCH (p:Project {id: $id}) SET p.status = 'COMPLETED', p.completed_at = $ts, p.seen = false";
constexpr auto RELEASE = "MATCH (p:Project {id: $id}) SET p.status = 'RELEASED', p.released_at = $ts";
// Follows one CONTAINS edge, so what a sub-task itself contains is not deleted with it.
constexpr auto DELETE_SUBTASKS = "MATCH (:Project {id: $id})-[:CONTAINS]->(child:Project) DETACH DELETE child";
constexpr auto DELETE_LEAF = "MATCH (p:Project {id: $id}) DETACH DELETE p";
constexpr auto NAME = "MATCH (p:Project {id: $id}) RETURN p.name AS name";

std::string joined_boughs(const CohesionBridge& bridge) {
  // Two Boughs labelled A and B give "A–B". Pairs after the third are left out of the sentence.
  const auto pair_text = [](const auto& pair) { return bough_label(pair[0]) + "–" + bough_label(pair[1]); };
  return text::join(lists::map(lists::first(bridge.pairs, PAIRS_NAMED), pair_text), ", ");
}

}  // namespace

void retire_node(const OrrivaneSession& session, std::string_view node_id, std::string_view action) {
  const auto driver = writable_graph(session, node_id);
  const Params params{{"id", node_id}, {"ts", _now_ms()}};
  // A Leaf that another tab deleted is not taken for retired.
  if (action == "complete" || action == "release") (void)leaf_or_404(*driver, node_id);
  if (action == "complete") {
    driver->conn().execute(COMPLETE, params);
  } else if (action == "release") {
    driver->conn().execute(RELEASE, params);
    recalculate_holarchic_geometry(*driver);
  } else {
    throw http::Error(400, "action must be 'complete' or 'release'");
  }
}

void delete_node(const OrrivaneSession& session, std::string_view node_id) {
  const auto driver = writable_graph(session, node_id);
  driver->conn().transaction([&] {
    // Sub-tasks go first, because they are found through the Leaf's CONTAINS edges, which DETACH
    // DELETE removes along with the Leaf. The transaction keeps the Leaf from surviving without
    // them.
    driver->conn().execute(DELETE_SUBTASKS, {{"id", node_id}});
    driver->conn().execute(DELETE_LEAF, {{"id", node_id}});
  });
  recalculate_holarchic_geometry(*driver);
}

std::string _release_structural_note(KuzuDriver& driver, std::string_view node_id) try {
  const std::optional<Row> leaf = driver.conn().execute(NAME, {{"id", node_id}}).single();
  // Bridges are looked up by project name and not by id. The id stands in when the Leaf is missing
  // or has no name.
  const std::string name = text::or_else(leaf ? leaf->text("name") : "", node_id);
  const std::optional<BoughCohesion> cohesion = compute_bough_cohesion(driver);
  if (!cohesion) return "";
  const auto bridge = std::ranges::find(cohesion->bridges, name, &CohesionBridge::project);
  if (bridge == cohesion->bridges.end()) return "";

  const bool bears_most = cohesion->load_bearing.front().project == name;
  return fmt::format(
      "{}It is one of the things joining {}. Releasing it leaves those domains connected only by {} other project(s).",
      bears_most ? "This is the single most load-bearing project in your graph. " : "", joined_boughs(*bridge),
      cohesion->bridges.size() - 1);
} catch (const GraphError& error) {
  console::line("[RELEASE STRUCTURAL NOTE ERROR]: {}", error.what());
  return "";
}

}  // namespace orrivane
