/*
 * Turns one model reply into task and blocker lists stored on freshly created graph nodes. The
 * public function asks once about all the nodes together, parses the reply into entries, and
 * matches each entry's id to the nodes it was given before a write is tried. Each write has its
 * own guard, and the summary grows as the writes succeed, so its totals describe the graph and not
 * what the model proposed.
 */
#include "engine/graph_building/operational_extraction.h"

#include "engine/core/gateway.h"
#include "engine/graph_building/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// One entry of the reply. The id is the model's own claim until the caller finds it among the
// created nodes.
struct Operations {
  std::string node_id;
  std::vector<std::string> tasks;
  std::vector<std::string> blockers;
};

// Filtering comes before the conversion to text, so an item that counts as false, such as null,
// does not become a task of its own.
std::vector<std::string> cleaned(const Json& items) {
  return lists::map(lists::filter(items, [](const Json& item) { return json::truthy(item); }), json::plain_text);
}

/// The entries are the reply itself, or the first list in it.
std::vector<Operations> operations_in(const Json& reply) {
  // An object such as {"projects": [...]} is searched for its first list member. For any other
  // kind the result is the end iterator, which leaves a bare list to the code below.
  const auto entries =
      reply.is_object() ? std::find_if(reply.begin(), reply.end(), std::mem_fn(&Json::is_array)) : reply.end();
  // What is passed on is known to be a list, so this recurses once at most.
  if (entries != reply.end()) return operations_in(*entries);
  // The null left by a failed call ends here too, as no entries.
  if (!reply.is_array()) return {};
  return lists::map(reply, [](const Json& entry) {
    return Operations{json::text(entry, "project_id"), cleaned(json::list(entry, "tasks")),
                      cleaned(json::list(entry, "blockers"))};
  });
}

/// False when neither a Branch nor a Leaf has the id.
bool store(Connection& conn, const Operations& operations) {
  const Params params{{"proj_id", operations.node_id},
                      {"tasks_json", kuzu_safe_json_dumps(operations.tasks)},
                      {"blockers_json", kuzu_safe_json_dumps(operations.blockers)}};
  // The caller knows the id but not the table it lives in, so both are tried. The returned row is
  // the proof of a match: an update that matches nothing gives no rows and no error.
  for (const std::string_view table : {"PersonalEnd", "Project"}) {
    const std::string statement = fmt::format(
        "MATCH (p:{} {{id: $proj_id}}) SET p.tasks_json = $tasks_json, p.blockers_json = $blockers_json RETURN p.id",
        table);
    if (!conn.execute(statement, params).empty()) return true;
  }
  return false;
}

std::vector<Operations> ask_for_operations(const Transcript& narrative, const std::vector<CreatedBranch>& nodes) {
  const auto line = [](const CreatedBranch& node) {
    return fmt::format("- ID: {} | Name: {} | {}", node.id, node.name, node.description);
  };
  const std::string prompt = prompts::operational_extraction.fill(
      {{"nodes", text::join(lists::map(nodes, line), "\n")}, {"transcript", transcript_text(narrative)}});
  Json reply;
  guarded("[E2 OPERATIONAL ERROR]: LLM call failed: ",
          [&] { reply = call_llm(prompt, {.max_tokens = 4000, .temperature = 0.1}); });
  return operations_in(reply);
}

}  // namespace

OperationalSummary run_e2_operational_extraction(const Transcript& narrative,
                                                 const std::vector<CreatedBranch>& created_projects,
                                                 KuzuDriver& driver) {
  if (narrative.empty() || created_projects.empty()) return {};

  OperationalSummary summary;
  for (const Operations& operations : ask_for_operations(narrative, created_projects)) {
    const auto node = std::ranges::find(created_projects, operations.node_id, &CreatedBranch::id);
    // An id outside the created nodes is dropped. So is an entry with nothing in it, which would
    // otherwise replace stored lists with empty ones. With tasks but no blockers the entry is
    // still written, and the blockers become an empty list.
    if (node == created_projects.end() || (operations.tasks.empty() && operations.blockers.empty())) continue;
    guarded(fmt::format("[E2 OPERATIONAL ERROR]: Kuzu write failed for {}: ", node->id), [&] {
      // This leaves the lambda, not the loop. The counters come after the write, so neither an
      // unmatched id nor an exception from the store changes the summary.
      if (!store(driver.conn(), operations)) return;
      ++summary.projects_updated;
      summary.total_tasks += operations.tasks.size();
      summary.total_blockers += operations.blockers.size();
      summary.detail_lines.push_back({node->name, operations.tasks.size(), operations.blockers.size()});
    });
  }
  return summary;
}

}  // namespace orrivane
