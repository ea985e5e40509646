#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "graph_store/manifold.h"
#include "graph_store/walkers.h"

namespace orrivane {

/// The Boughs that a Branch furthers.
struct BoughCoverage {
  std::size_t covered = 0;
  std::size_t total = BOUGH_IDS.size();
  std::vector<std::string> covered_ids;
  std::vector<std::string> missing_ids;
};
ORRIVANE_TO_JSON(BoughCoverage, covered, total, covered_ids, missing_ids)

/// The Boughs that an active Leaf reaches.
struct LeafDensity {
  std::size_t leafy = 0;
  std::size_t total = BOUGH_IDS.size();
  std::vector<std::string> leafy_ids;
  std::vector<std::string> barren_ids;
  std::int64_t total_leaves = 0;  ///< Of every status.
};
ORRIVANE_TO_JSON(LeafDensity, leafy, total, leafy_ids, barren_ids, total_leaves)

enum class Coherence { COHERENT, STRAINED, FRAGMENTED, INSUFFICIENT_DATA };
constexpr auto names_of(Coherence) { return std::array{"COHERENT", "STRAINED", "FRAGMENTED", "INSUFFICIENT_DATA"}; }

/// Of the maxims that the person has claimed as their own. Higher is more coherent.
struct OwnedCoherence {
  std::optional<double> coherence_score;
  std::size_t n_owned = 0;
  Coherence verdict = Coherence::INSUFFICIENT_DATA;
};
ORRIVANE_TO_JSON(OwnedCoherence, coherence_score, n_owned, verdict)

/// Of all recorded verdicts. Higher is less coherent.
struct AllIncoherence {
  std::optional<double> avg_ie;
  std::size_t n_all = 0;
};
ORRIVANE_TO_JSON(AllIncoherence, avg_ie, n_all)

struct GraphHealthScore {
  BoughCoverage bough_coverage;
  LeafDensity leaf_density;
  OwnedCoherence owned_coherence;
  AllIncoherence all_incoherence;
};
ORRIVANE_TO_JSON(GraphHealthScore, bough_coverage, leaf_density, owned_coherence, all_incoherence)

/// Throws the store's GraphError when a component can't be read: no score stands for a graph that was not read.
GraphHealthScore compute_graph_health_score(KuzuDriver& driver);
/// The same, with the Boughs and the Leaves' and Branches' wiring from a read made before.
GraphHealthScore compute_graph_health_score(KuzuDriver& driver, const Wiring& wiring);
/// The parts of the score that the wiring alone gives: the Boughs' coverage and the Leaves' density.
GraphHealthScore wiring_score(const Wiring& wiring);
/// Reads into `score` the parts that the pulses give, the owned coherence and the incoherence of all verdicts.
void score_pulses(KuzuDriver& driver, GraphHealthScore& score);

/// Marks the newest pulse of exactly this maxim as the person's own. False when there is none or the write failed.
bool claim_pulse_ownership(KuzuDriver& driver, std::string_view maxim_text);

}  // namespace orrivane
