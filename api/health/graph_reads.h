#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "graph_store/driver.h"
#include "graph_store/walkers.h"

/// The readings of a graph that its health view and its report share. Each only reads and throws GraphError.
namespace orrivane {

/// A reading that fails gives its fallback, so that one broken part leaves the rest of a view. Nothing is printed.
template <class Reading>
std::invoke_result_t<Reading> or_fallback(Reading reading, std::invoke_result_t<Reading> fallback = {}) {
  try {
    return reading();
  } catch (const std::exception&) {
    return fallback;
  }
}

/// The graph's incoherence now, to 4 places: a person's standing reading, or an organisation's Widerstreit, which when
/// it is 0 gives way to the score of the newest pulse that has one, since its rules leave their score only there.
double standing_incoherence(KuzuDriver& driver, bool organisation);

/// A pulse's stored JSON text as its value; an empty object when there is none or it doesn't parse.
Json stored_json(const Row& row, std::string_view column);

struct BoughLoad {
  std::string id;
  double load = 0.0;
};
ORRIVANE_TO_JSON(BoughLoad, id, load)

/// The Boughs that carry any Leaf weight, heaviest first; equal loads by ascending id.
std::vector<BoughLoad> loaded_boughs(KuzuDriver& driver);
std::vector<BoughLoad> loaded_boughs(const Wiring& wiring);

struct HindrancePair {
  std::string a;  ///< The contributor whose Leaves hinder.
  std::string b;  ///< The contributor whose Leaves are hindered.
  std::int64_t cnt = 0;
};
ORRIVANE_TO_JSON(HindrancePair, a, b, cnt)

/// The five ordered pairs of different contributors with the most HINDERS edges between their Leaves, most first.
/// A Leaf without a contributor counts for nobody.
std::vector<HindrancePair> strongest_hindrance(KuzuDriver& driver);
std::vector<HindrancePair> strongest_hindrance(const Wiring& wiring);

}  // namespace orrivane
