/*
 * Reads a contributor's newest Leaves and lays them out as a block of prompt text, so that an
 * opening turn can take up what the graph holds already.
 */
#include "engine/graph_building/existing_nodes.h"

#include "engine/graph_building/prompts.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// A Leaf without a contributor counts as having an empty one, so an empty `$cid` finds it; a plain
// comparison with null would drop it.
constexpr auto NEWEST_LEAVES = R"(
    MATCH (p:Project) WHERE coalesce(p.contributor, '') = $cid
    RETURN p.id AS id, p.name AS name, p.desc_text AS description ORDER BY p.created_at DESC LIMIT 20)";

}  // namespace

void from_json(const Json& record, ExistingNode& node) {
  node = {json::text(record, "id"), json::text(record, "name"), json::text(record, "description")};
}

std::vector<ExistingNode> _get_existing_nodes(KuzuDriver& driver, std::string_view contributor_id) {
  try {
    return lists::map(driver.conn().execute(NEWEST_LEAVES, {{"cid", contributor_id}}), [](const Row& row) {
      return ExistingNode{row.text("id"), row.text("name"), row.text("description")};
    });
  } catch (const GraphError&) {
    return {};
  }
}

std::string existing_nodes_block(const std::vector<ExistingNode>& nodes, std::string_view owner,
                                 std::string_view proviso) {
  // Without nodes the whole block is left out, heading and instruction included.
  if (nodes.empty()) return "";
  const auto line = [](const ExistingNode& node) { return fmt::format("  - \"{}\": {}", node.name, node.description); };
  return prompts::existing_nodes.fill(
      {{"owner", text::upper(owner)}, {"nodes", text::join(lists::map(nodes, line), "\n")}, {"proviso", proviso}});
}

}  // namespace orrivane
