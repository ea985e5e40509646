/*
 * Three independent Cypher reads fill a GraphCoverage, which _think_graph_brief turns into a brief
 * by sorting the Boughs into populated and vacuum and grading the graph's density. Two renderers
 * put the brief into words: _think_brief_to_str takes one already built, while _chat_graph_brief
 * builds its own from the driver. The Branch links come from a capped query but the populated
 * Boughs from a separate lookup, so the two needn't agree.
 */
#include "api/think/graph_brief.h"

#include "engine/core/ends.h"
#include "engine/core/tables.h"
#include "graph_store/walkers.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The limit counts links, not Branches, and applies after sorting by Bough, so in a large graph
// the Boughs that sort last are the ones cut. Nameless rows are skipped only afterwards and still
// use up places.
constexpr auto BRANCH_LINKS =
    "MATCH (b:PersonalEnd)-[:FURTHERS]->(bough:BasalEnd) WHERE bough.id STARTS WITH 'BOUGH_' RETURN b.id AS id, "
    "b.name AS name, bough.id AS bough_id, b.desc_text AS desc_text ORDER BY bough_id, b.name LIMIT 20";
// A project that has no status at all counts as active.
constexpr auto ACTIVE_LEAVES =
    "MATCH (p:Project) WHERE coalesce(p.status,'ACTIVE')='ACTIVE' RETURN p.name AS name, p.desc_text AS desc_text "
    "ORDER BY p.name LIMIT 8";
constexpr auto PULSES = "MATCH (m:MetabolicPulse) RETURN count(m) AS n";

/// Runs one read of the coverage; what it fails to read stays empty.
template <class Read>
void quietly(Read&& read) {
  // The reads append straight into the coverage, so rows taken before an exception stay in it.
  try {
    read();
  } catch (const std::exception&) {
  }
}

/// Without "BOUGH_", each word capitalised.
std::string plain_label(std::string_view bough_id) { return text::title(text::replace(bough_id, "BOUGH_", "")); }

// A blank description adds no colon: "  Run" with "5 km" gives "  Run: 5 km", and with " " stays "
// Run".
std::string with_description(const std::string& line, std::string_view description) {
  const std::string trimmed = text::strip(description);
  return trimmed.empty() ? line : line + ": " + trimmed;
}

}  // namespace

GraphCoverage _load_graph_coverage(KuzuDriver* driver) {
  GraphCoverage coverage;
  if (driver == nullptr) return coverage;
  quietly([&] {
    for (const Row& row : driver->session().run(BRANCH_LINKS)) {
      const std::string name = row.text("name");
      if (name.empty()) continue;
      coverage.branches.push_back({row.text("id"), name, row.text("bough_id"), text::strip(row.text("desc_text"))});
    }
  });
  quietly([&] {
    for (const Row& row : driver->session().run(ACTIVE_LEAVES)) {
      const std::string name = row.text("name");
      if (name.empty()) continue;
      coverage.active_leaves.push_back(name);
      // Keyed by name, so two projects of one name are listed twice but share the later one's
      // description.
      coverage.leaf_descs[name] = text::strip(row.text("desc_text"));
    }
  });
  quietly([&] { coverage.maxim_count = driver->session().run(PULSES).count("n"); });
  return coverage;
}

ThinkGraphBrief _think_graph_brief(KuzuDriver& driver) {
  GraphCoverage coverage = _load_graph_coverage(&driver);
  // Not derived from the links just loaded, since their limit could make a furthered Bough look
  // vacant.
  const std::vector<std::string> branched = get_branch_presence(driver).branched_ids;
  ThinkGraphBrief brief{.branches = std::move(coverage.branches),
                        .active_leaves = std::move(coverage.active_leaves),
                        .leaf_descs = std::move(coverage.leaf_descs),
                        .maxim_count = coverage.maxim_count};
  for (const std::string_view bough : ALL_BOUGHS) {
    (lists::contains(branched, bough) ? brief.populated_boughs : brief.vacuum_boughs).emplace_back(bough);
  }
  const bool sparse = std::cmp_less(brief.populated_boughs.size(), SPARSE_BOUGH_CUTOFF);
  // Emptiness is tested first and on the links alone, so it wins whatever the Bough count says.
  // With links present, three populated Boughs are "sparse" and four are "populated".
  brief.state = brief.branches.empty() ? "empty" : sparse ? "sparse" : "populated";
  return brief;
}

std::string _think_brief_to_str(const ThinkGraphBrief& brief) {
  // Returns before the projects and the maxim count, which go unmentioned even when there are
  // some.
  if (brief.state == "empty") return "No personal graph yet — the person has not declared any commitments.";
  std::vector<std::string> lines;
  if (!brief.branches.empty()) {
    lines.emplace_back("Declared commitments (Branches):");
    for (const CoverageBranch& branch : brief.branches) {
      lines.push_back(with_description(fmt::format("  {} → {}", branch.name, plain_label(branch.bough)), branch.desc));
    }
  }
  if (!brief.active_leaves.empty()) {
    lines.emplace_back("Active projects:");
    for (const std::string& leaf : brief.active_leaves) {
      lines.push_back(with_description("  " + leaf, brief.leaf_descs.value_or(leaf, "")));
    }
  }
  if (!brief.vacuum_boughs.empty()) {
    lines.push_back("Domains with no branches yet: " + text::join(lists::map(brief.vacuum_boughs, plain_label), ", "));
  }
  if (brief.maxim_count != 0) lines.push_back(fmt::format("Maxims tested: {}", brief.maxim_count));
  return text::join(lines, "\n");
}

std::string _chat_graph_brief(KuzuDriver& driver) {
  const ThinkGraphBrief brief = _think_graph_brief(driver);
  std::vector<std::string> lines;
  if (!brief.branches.empty()) {
    lines.emplace_back("Personal branches (use id for add_leaf actions):");
    for (const CoverageBranch& branch : brief.branches) {
      lines.push_back(fmt::format("  {} [id: {}] → {}", branch.name, branch.id, think_bough_label(branch.bough)));
    }
  }
  if (!brief.active_leaves.empty()) lines.push_back("Active projects: " + text::join(brief.active_leaves, ", "));
  if (brief.maxim_count != 0) lines.push_back(fmt::format("Ratified maxims: {}", brief.maxim_count));
  // Added unconditionally, so the chat gets this line even for an empty graph, where it is the
  // only one if there are no projects or maxims either.
  lines.push_back(
      fmt::format("GRAPH DENSITY: {} ({} of 8 Boughs populated)", brief.state, brief.populated_boughs.size()));
  return text::join(lines, "\n");
}

std::string think_bough_label(std::string_view bough_id) {
  return BOUGH_LABELS.contains(bough_id) ? bough_label(bough_id) : plain_label(bough_id);
}

}  // namespace orrivane
