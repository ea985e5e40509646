/*
 * Stores each Leaf as a Project node joined to its Branch by a FURTHERS link. write_leaf does this
 * for a single Leaf, for the interview as well as for add_leaves, which trims a batch, skips
 * incomplete entries and counts the outcomes.
 */
#include "api/think/leaves.h"

#include "api/editor/guards.h"
#include "engine/graph_building/end_commit.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

const Regex NOT_SLUG("[^a-z0-9]+");

}  // namespace

std::string leaf_slug(std::string_view name) {
  // Lowercasing must come first, or capitals would be replaced as well. A name with no usable
  // characters, such as "!!!", gives an empty slug, and only the time then tells its id apart.
  return text::first(text::strip(NOT_SLUG.replace(text::lower(name), "_"), "_"), 40);
}

std::string write_leaf(KuzuDriver& driver, const OrrivaneSession& session, const std::string& name,
                       const std::string& description, const std::string& branch_id, std::int64_t now) {
  Connection& conn = driver.conn();
  // Held from choosing the id until the write ends, so no other holder of the lock can take that
  // id in between.
  const auto held = conn.lock();
  const std::string id = free_node_id(conn, "Project", fmt::format("LEAF_{}_{}", leaf_slug(name), now));
  conn.transaction([&] {
    upsert_node(conn, "Project", id,
                {{"name", name},
                 {"desc_text", description},
                 {"status", "ACTIVE"},
                 {"weight", 0.85},
                 {"patch", false},
                 {"created_at", now},
                 {"updated_at", now},
                 {"contributor", session.contributor_tag},
                 {"attributed_by", session.contributor_tag}},
                Params{{"name", name}, {"desc_text", description}, {"updated_at", now}});
    // Thrown inside the transaction, so a Leaf without its Branch isn't committed.
    if (!upsert_rel(conn, "Project", id, "FURTHERS", "PersonalEnd", branch_id,
                    {{"weight", 0.5}, {"created_at", now}})) {
      throw GraphError("no such branch");
    }
  });
  return id;
}

AddedLeaves add_leaves(OrrivaneSession& session, const std::vector<NewLeaf>& leaves) {
  const std::shared_ptr<KuzuDriver> driver = writable_graph(session);
  AddedLeaves added;
  for (const NewLeaf& leaf : leaves) {
    const std::string branch = text::strip(leaf.branch_id.value_or(""));
    const std::string name = text::strip(leaf.name.value_or(""));
    // Skipped entries count neither as created nor as errors.
    if (branch.empty() || name.empty()) continue;
    // Only an absent description becomes the name; one sent blank is stored empty.
    const std::string description = text::strip(leaf.description.value_or(name));
    try {
      write_leaf(*driver, session, name, description, branch, _now_ms());
      ++added.leaves_created;
    } catch (const GraphError& error) {
      console::line("[ADD LEAVES ERROR]: {} → {}: {}", name, branch, error.what());
      ++added.errors;
    }
  }
  return added;
}

}  // namespace orrivane
