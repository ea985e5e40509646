/*
 * Writes a Branch or a Leaf first and its edges to basal ends afterwards, since an edge needs its
 * node to be there. Both writers go the same way: a failed node write ends the call with no value,
 * while each edge is tried under its own guard by `Wiring`. One timestamp is taken at the start
 * and shared by the node and its edges.
 */
#include "engine/graph_building/end_commit.h"

#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

/// The edges of one node, all of one age.
struct Wiring {
  Connection& conn;
  std::string_view label;
  std::string_view id;
  std::int64_t now;
  std::string_view warning_tag;

  /// Returns how many were written.
  int add(std::string_view rel, const std::vector<std::string>& basal_ids) const {
    int written = 0;
    for (const std::string& basal_id : basal_ids) {
      guarded(fmt::format("{}{} edge to {} failed: ", warning_tag, rel, basal_id), [&] {
        wire_to_basal_end(conn, label, id, rel, basal_id, {{"weight", 0.5}, {"created_at", now}});
        // Reached only when the edge was written, because `wire_to_basal_end` throws otherwise and
        // the guard lets the loop go on to the next id. Of three ids with one unknown, the result
        // is 2.
        ++written;
      });
    }
    return written;
  }
};

}  // namespace

std::optional<int> _e2_commit_branch_node(KuzuDriver& driver, const EndToCommit& branch) {
  const std::int64_t now = _now_ms();
  const bool written = guarded(fmt::format("[E2 BRANCH ERROR]: Kuzu write failed for '{}': ", branch.name), [&] {
    // The first set of properties is for a new node and the second for one that exists, so writing
    // the same id again leaves `integrity`, `created_at` and the rest as they were.
    upsert_node(driver.conn(), "PersonalEnd", branch.id,
                {{"name", branch.name},
                 {"desc_text", branch.description},
                 {"category", "personal"},
                 {"integrity", 1.0},
                 {"vitality", 1.0},
                 {"created_at", now},
                 {"attestation_status", "confirmed"},
                 {"attributed_by", branch.contributor_id}},
                Params{{"name", branch.name}, {"desc_text", branch.description}});
  });
  if (!written) return std::nullopt;

  const Wiring wiring{driver.conn(), "PersonalEnd", branch.id, now, "[E2 BRANCH WARNING]: "};
  const int edges = wiring.add("FURTHERS", lists::first(branch.basal_ids, 1));
  console::line("[E2 BRANCH]: Node '{}' written ({}), {} FURTHERS edge(s)", branch.name, branch.id, edges);
  return edges;
}

std::optional<int> _e2_commit_project_node(KuzuDriver& driver, const EndToCommit& leaf,
                                           const std::vector<std::string>& hinders_ids) {
  const std::int64_t now = _now_ms();
  const bool written = guarded(fmt::format("[E2 COMMIT ERROR]: Kuzu write failed for '{}': ", leaf.name), [&] {
    // `updated_at` is in both sets and so moves with each write, while `created_at` and `status`
    // are set only at creation.
    upsert_node(driver.conn(), "Project", leaf.id,
                {{"name", leaf.name},
                 {"desc_text", leaf.description},
                 {"contributor", leaf.contributor_id},
                 {"status", "ACTIVE"},
                 {"weight", 0.85},
                 {"patch", false},
                 {"created_at", now},
                 {"updated_at", now}},
                Params{{"name", leaf.name}, {"desc_text", leaf.description}, {"updated_at", now}});
  });
  if (!written) return std::nullopt;

  const Wiring wiring{driver.conn(), "Project", leaf.id, now, "[E2 COMMIT WARNING]: "};
  const int edges = wiring.add("FURTHERS", leaf.basal_ids);
  wiring.add("HINDERS", hinders_ids);
  console::line("[E2]: Node '{}' written ({}), {} FURTHERS + {} HINDERS edge(s)", leaf.name, leaf.id, edges,
                hinders_ids.size());
  return edges;
}

std::string free_node_id(Connection& conn, std::string_view label, const std::string& wanted) {
  std::string id = wanted;
  // With "a" and "a_2" taken, the loop settles on "a_3". The suffix is put on `wanted` each time,
  // not on the last try, so suffixes don't pile up.
  for (int suffix = 2; node_exists(conn, label, id); ++suffix) id = fmt::format("{}_{}", wanted, suffix);
  return id;
}

void wire_to_basal_end(Connection& conn, std::string_view label, std::string_view id, std::string_view rel,
                       std::string_view basal_id, const Params& create_props, const UpdateProps& update_props) {
  // A false result is turned into an exception, so that `Wiring::add` doesn't count an edge that
  // has no basal end.
  if (!upsert_rel(conn, label, id, rel, "BasalEnd", basal_id, create_props, update_props)) {
    throw GraphError("no such basal end");
  }
}

}  // namespace orrivane
