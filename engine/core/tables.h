#pragma once

#include <atomic>
#include <cstdint>

/// The engine's thresholds and counters that belong to no one folder.
namespace orrivane {

/// The share of a decision's Boughs that may be empty before the graph is not ready for it.
inline constexpr double VACUUM_FRACTION = 0.5;
/// How many Boughs must be filled before Think offers to route a dilemma onwards.
inline constexpr int ROUTING_BOUGH_FLOOR = 2;
/// With fewer filled Boughs than this, Think treats a graph as sparse.
inline constexpr int SPARSE_BOUGH_CUTOFF = 4;
/// From this turn on, a project briefing asks no more questions.
inline constexpr int PROJECT_BRIEFING_FORCE_ADVANCE_TURN = 5;

/// How utterances were triaged since the process started.
struct ClassifierStats {
  std::atomic<std::int64_t> keyword_hits = 0;
  std::atomic<std::int64_t> gemini_calls = 0;
  std::atomic<std::int64_t> gemini_errors = 0;
};
inline ClassifierStats _classifier_stats;

}  // namespace orrivane
