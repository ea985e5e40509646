#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// Which Boughs keep being touched together in a person's tests and choices. Boughs go by their labels here.
namespace orrivane {

/// One tested maxim or one decision.
struct TensionEvent {
  std::vector<std::string> boughs;  ///< Never empty; distinct, in the manifold's order.
  std::string text;                 ///< The maxim or the situation.
};

using BoughPair = std::array<std::string, 2>;  ///< In alphabetical order.

/// Of equally frequent ones, the first to occur ranks higher.
struct TensionLocusStats {
  std::vector<TensionEvent> events;     ///< The tests, newest first, then the decisions, oldest first.
  std::vector<std::string> top_boughs;  ///< Up to four, most frequent first.
  std::vector<BoughPair> top_pairs;     ///< Those of the three most frequent that occurred at least twice.
};

/// Over the last 20 tests and the last 20 decisions; nothing with fewer than three events. A source that can't be read
/// gives what it had given until then, silently.
std::optional<TensionLocusStats> _compute_tension_locus_stats(KuzuDriver& driver, std::string_view db_path);

}  // namespace orrivane
