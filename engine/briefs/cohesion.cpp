/*
 * Measures how firmly the Boughs are held together by the projects that serve more than one of
 * them. The graph is read once into a set of Boughs per project, and the rest is computed in
 * memory. The sets are added up into a matrix of shared projects, and a search finds the division
 * that cuts the least in proportion to each side's weight. That division shows which projects
 * bridge it, and repeating the search without a project shows how much the result rests on it.
 */
#include "engine/briefs/cohesion.h"

#include <bitset>
#include <limits>
#include <unordered_map>

#include "graph_store/manifold.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto PROJECTS_TO_BRANCHES =
    "MATCH (p:Project)-[:FURTHERS]->(pe:PersonalEnd) RETURN p.id AS pid, p.name AS nm, pe.id AS peid";
constexpr auto BRANCHES_TO_ENDS = "MATCH (pe:PersonalEnd)-[:FURTHERS]->(b:BasalEnd) RETURN pe.id AS peid, b.id AS bid";
constexpr auto PROJECTS_TO_ENDS =
    "MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd) RETURN p.id AS pid, p.name AS nm, b.id AS bid";

constexpr std::size_t BOUGH_COUNT = BOUGH_IDS.size();

/// A set of Boughs, by their places in BOUGH_IDS.
using Boughs = std::bitset<BOUGH_COUNT>;
/// How many projects join each two Boughs.
using Joins = std::array<std::array<int, BOUGH_COUNT>, BOUGH_COUNT>;

struct Project {
  std::string name;
  Boughs boughs;
};

struct Division {
  // Infinite at first, so that the first division tried replaces it.
  double ncut = std::numeric_limits<double>::infinity();
  Boughs side_a;
  Boughs side_b;
};

/// Empty for any id that is not a Bough's.
Boughs just(std::string_view id) {
  Boughs boughs;
  for (std::size_t index = 0; index < BOUGH_COUNT; ++index) boughs[index] = BOUGH_IDS[index] == id;
  return boughs;
}

std::vector<std::string> ids_of(Boughs boughs) {
  std::vector<std::string> ids;
  for (std::size_t index = 0; index < BOUGH_COUNT; ++index) {
    if (boughs[index]) ids.emplace_back(BOUGH_IDS[index]);
  }
  return ids;
}

// In alphabetical order, not that of BOUGH_IDS, so that a pair of ids is written the same way
// round wherever it occurs.
std::vector<std::string> sorted_ids_of(Boughs boughs) {
  std::vector<std::string> ids = ids_of(boughs);
  std::ranges::sort(ids);
  return ids;
}

std::vector<Project> read_projects(Connection& conn) {
  std::vector<Project> projects;
  // Maps a project's id to its place in the vector, so that several rows for one project merge
  // into one entry, in the order first read.
  std::unordered_map<std::string, std::size_t> places;
  const auto reach = [&](const Row& row, Boughs boughs) {
    const std::string id = row.text("pid");
    if (id.empty()) return;
    const auto [place, is_new] = places.try_emplace(id, projects.size());
    if (is_new) projects.push_back({.name = text::or_else(row.text("nm"), id)});
    projects[place->second].boughs |= boughs;
  };

  // One lock over the three queries, so that no other holder can change the graph between them.
  const auto held = conn.lock();
  std::unordered_map<std::string, Boughs> branches;
  // Must come before the projects are read: a project takes on all the Boughs that its Branch
  // reaches, here gathered from one row per edge.
  for (const Row& row : conn.execute(BRANCHES_TO_ENDS)) branches[row.text("peid")] |= just(row.text("bid"));
  // A Branch that reaches no Bough gives an empty set; its project is still listed, but adds
  // nothing to the joins.
  for (const Row& row : conn.execute(PROJECTS_TO_BRANCHES)) reach(row, branches[row.text("peid")]);
  for (const Row& row : conn.execute(PROJECTS_TO_ENDS)) reach(row, just(row.text("bid")));
  return projects;
}

/// Adds one project of these Boughs, or with a `change` of -1 takes it away.
Joins changed(Joins joins, Boughs boughs, int change) {
  // A project of three Boughs changes six cells, each of its three pairs in both directions. One
  // with a single Bough changes none.
  for (std::size_t from = 0; from < BOUGH_COUNT; ++from) {
    for (std::size_t to = 0; to < BOUGH_COUNT; ++to) {
      if (from != to && boughs[from] && boughs[to]) joins[from][to] += change;
    }
  }
  return joins;
}

// When the targets are all the joined Boughs, joins within the sources count twice and those
// leading out once, which gives the side's total weight.
double weight_between(const Joins& joins, Boughs sources, Boughs targets) {
  int weight = 0;
  for (std::size_t from = 0; from < BOUGH_COUNT; ++from) {
    if (!sources[from]) continue;
    for (std::size_t to = 0; to < BOUGH_COUNT; ++to) weight += targets[to] ? joins[from][to] : 0;
  }
  return weight;
}

/// Tries every division of the joined Boughs, of which there must be some. The first of equal ones wins.
Division _min_ncut(const Joins& joins) {
  Boughs joined;
  // Boughs without a join stay out, since a side made up of them alone would weigh 0 and be
  // divided by below.
  for (std::size_t index = 0; index < BOUGH_COUNT; ++index) joined[index] = std::ranges::max(joins[index]) > 0;
  const unsigned long all = joined.to_ulong();
  // The lowest set bit: for 22, binary 10110, it is 2.
  const unsigned long anchor = all & -all;

  Division best;
  // Stopping short of the full set keeps side B from being empty.
  for (unsigned long mask = anchor; mask < all; ++mask) {
    // The anchor always stays on side A, so that a division isn't tried again with its sides
    // swapped. Masks with a Bough outside the joined set are passed over.
    if ((mask & anchor) == 0 || (mask & ~all) != 0) continue;
    const Boughs side_a = mask;
    const Boughs side_b = joined ^ side_a;
    const double cut = weight_between(joins, side_a, side_b);
    // With 3 projects joining A and B and 1 joining B and C, cutting off C gives 1/7 + 1/1, about
    // 1.14, and cutting off A gives 3/3 + 3/5 = 1.6, so C is cut off.
    const double ncut = cut / weight_between(joins, side_a, joined) + cut / weight_between(joins, side_b, joined);
    if (ncut < best.ncut) best = {ncut, side_a, side_b};
  }
  return best;
}

std::vector<CohesionBridge> bridges_over(const Division& division, const std::vector<Project>& projects) {
  // False is read as side B, which holds because every Bough of a joining project is on one side
  // or the other.
  const auto on_side_a = [&](std::string_view id) { return (just(id) & division.side_a).any(); };
  std::vector<CohesionBridge> bridges;
  for (const Project& project : projects) {
    CohesionBridge bridge{.project = project.name};
    const std::vector<std::string> ids = sorted_ids_of(project.boughs);
    for (auto first = ids.begin(); first != ids.end(); ++first) {
      for (auto second = first + 1; second != ids.end(); ++second) {
        // Only pairs across the division count: one Bough on side A and two on side B make two
        // pairs.
        if (on_side_a(*first) != on_side_a(*second)) bridge.pairs.push_back({*first, *second});
      }
    }
    if (!bridge.pairs.empty()) bridges.push_back(std::move(bridge));
  }
  return bridges;
}

std::vector<LoadBearingProject> loads_on(const Joins& joins, double ncut, const std::vector<Project>& projects) {
  // Projects of the same Boughs bear the same load, so there are at most 247 searches however large the graph is.
  std::unordered_map<Boughs, double> drops;
  std::vector<LoadBearingProject> loads;
  for (const auto& [name, boughs] : projects) {
    const auto [drop, is_new] = drops.try_emplace(boughs);
    // Positive when the measure falls without the project: from 1.2 to 0.9 is a drop of 0.3. If it
    // rises instead, the drop is negative.
    if (is_new) drop->second = number::round(ncut - _min_ncut(changed(joins, boughs, -1)).ncut, 4);
    loads.push_back({name, static_cast<int>(boughs.count()), drop->second});
  }
  // The largest drop comes first; projects with equal drops stay in the order they were read.
  std::ranges::stable_sort(loads, std::greater{}, &LoadBearingProject::drop);
  return loads;
}

}  // namespace

std::optional<BoughCohesion> compute_bough_cohesion(KuzuDriver& driver) {
  std::vector<Project> projects;
  // On a failure the list stays empty, as it is assigned only once the whole read has succeeded.
  guarded("[COHESION QUERY ERROR]: ", [&] { projects = read_projects(driver.conn()); });
  const auto joining = lists::filter(projects, [](const Project& project) { return project.boughs.count() > 1; });
  if (joining.size() < COHESION_MIN_BRIDGES) return std::nullopt;

  Joins joins{};
  Boughs populated;
  // Goes over all projects, not just the joining ones: a project of one Bough adds no join but
  // marks it as populated, and a populated Bough on neither side is reported as isolated.
  for (const Project& project : projects) {
    joins = changed(joins, project.boughs, +1);
    populated |= project.boughs;
  }
  const Division division = _min_ncut(joins);
  return BoughCohesion{
      .ncut = number::round(division.ncut, 4),
      .side_a = sorted_ids_of(division.side_a),
      .side_b = sorted_ids_of(division.side_b),
      .isolated = ids_of(populated & ~(division.side_a | division.side_b)),
      .bridges = bridges_over(division, joining),
      .load_bearing = loads_on(joins, division.ncut, joining),
  };
}

}  // namespace orrivane
