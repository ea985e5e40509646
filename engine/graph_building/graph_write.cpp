/*
 * Takes approved candidates into the graph as Branches, one by one under a single lock, and counts
 * what became of each. `BranchBatch` reads the known ends once, then sends each candidate through
 * up to three steps: update, duplicate check and creation. Each new Branch joins the known ends,
 * so later candidates of the batch are checked against it too. The geometry is recalculated once
 * at the end, not per candidate.
 */
#include "engine/graph_building/graph_write.h"

#include "engine/core/manifold_upkeep.h"
#include "engine/graph_building/duplicates.h"
#include "engine/graph_building/end_commit.h"
#include "support/guarded.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// "Clean Water, Now!" becomes "clean_water_now". A name that has no a-z or digits once lowered
// gives an empty slug, and `free_node_id` still keeps such ids apart.
std::string slug_of(std::string_view name) {
  static const Regex UNSAFE("[^a-z0-9]+");
  return text::first(text::strip(UNSAFE.replace(text::lower(name), "_"), "_"), 40);
}

/// One batch of candidates on its way into a graph.
class BranchBatch {
 public:
  // The known ends are read here, so the batch has to be built with the connection's lock already
  // held.
  BranchBatch(KuzuDriver& driver, std::string_view session_tag, std::string_view contributor_id)
      : driver_(driver),
        session_tag_(session_tag),
        contributor_id_(contributor_id),
        known_ends_(_e2_fetch_existing_for_dedup(driver)) {}

  void write(const E2Candidate& candidate) {
    const std::string name = candidate.name.value_or("unnamed");
    const EndToCommit branch{
        .id = json::text(candidate.details, "node_id"),
        .name = name,
        .description = candidate.description.value_or(name),
        .basal_ids = candidate.basal_connections,
        .contributor_id = contributor_id_,
    };
    // An update comes before the duplicate check, which would compare the Branch with its own
    // stored text and could block it. An update whose id names no Branch goes on as a new
    // candidate.
    if (json::text(candidate.details, "action") == "update" && settled_as_update(branch)) return;
    if (!blocked_as_duplicate(branch)) create(branch);
  }

  const E2WriteSummary& summary() const { return summary_; }

 private:
  /// False when the id names no Branch, so that there is nothing to update.
  bool settled_as_update(const EndToCommit& branch) {
    bool exists = false;
    const bool succeeded = guarded(fmt::format("[E2 BRANCH UPDATE ERROR]: Failed to update '{}': ", branch.name), [&] {
      const auto held = driver_.conn().lock();
      exists = node_exists(driver_.conn(), "PersonalEnd", branch.id);
      if (!exists) return;
      upsert_node(driver_.conn(), "PersonalEnd", branch.id, {{"name", branch.name}, {"desc_text", branch.description}});
      console::line("[E2 BRANCH]: Node '{}' updated ({})", branch.name, branch.id);
      ++summary_.nodes_updated;
    });
    if (!succeeded) ++summary_.errors;
    // A failure counts as settled even when `exists` is still false; otherwise the candidate would
    // be counted as an error and then tried again as a new Branch.
    return exists || !succeeded;
  }

  bool blocked_as_duplicate(const EndToCommit& branch) {
    const DuplicateCheck check = _e2_is_duplicate(comparison_text(branch.name, branch.description), known_ends_);
    if (!check.duplicate_of) return false;
    console::line("[E2 DEDUP]: '{}' blocked — cosine {:.3f} ≥ {} against existing node {}", branch.name,
                  check.similarity, DUPLICATE_SIMILARITY, *check.duplicate_of);
    ++summary_.skipped_duplicates;
    return true;
  }

  // Takes a copy because the id is replaced: a `node_id` from the candidate's details is not used
  // for a new Branch.
  void create(EndToCommit branch) {
    // Stays empty when the search for an id throws and when the node write fails. A value of 0 is
    // a node without edges, which still counts as created.
    std::optional<int> edges;
    guarded(fmt::format("[E2 BRANCH ERROR]: Kuzu write failed for '{}': ", branch.name), [&] {
      const auto held = driver_.conn().lock();
      branch.id = free_node_id(driver_.conn(), "PersonalEnd",
                               fmt::format("EXPLORE_BRANCH_{}_{}", session_tag_, slug_of(branch.name)));
      edges = _e2_commit_branch_node(driver_, branch);
    });
    if (!edges) {
      ++summary_.errors;
      return;
    }
    ++summary_.nodes_created;
    summary_.basal_mappings += *edges;
    summary_.created_nodes.push_back(
        {branch.id, branch.name, branch.description, *edges > 0 ? branch.basal_ids.front() : ""});
    known_ends_.push_back({branch.id, comparison_text(branch.name, branch.description)});
  }

  KuzuDriver& driver_;
  std::string session_tag_;
  std::string contributor_id_;
  std::vector<DedupEntry> known_ends_;
  E2WriteSummary summary_;
};

}  // namespace

E2WriteSummary run_e2_graph_write(const std::vector<E2Candidate>& approved_candidates, std::string_view session_tag,
                                  KuzuDriver& driver, std::string_view contributor_id) {
  E2WriteSummary summary;
  {
    // Held from the look at the graph's ends to the last write, so that two batches written at once (two tabs'
    // reviews of one end) can't both find an end new.
    const auto held = driver.conn().lock();
    BranchBatch batch(driver, session_tag, contributor_id);
    for (const E2Candidate& candidate : approved_candidates) batch.write(candidate);
    summary = batch.summary();
  }
  // Skipped when no node was created or updated. The guard keeps a failure here from costing the
  // caller the summary of writes already made.
  if (summary.nodes_created + summary.nodes_updated > 0) {
    guarded("[E2 GEOMETRY ERROR]: ", [&] { recalculate_holarchic_geometry(driver); });
  }
  return summary;
}

}  // namespace orrivane
