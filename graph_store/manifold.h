#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

/// The fixed manifold that every graph holds: eight Roots, eight Boughs and the 64 edges between them.
namespace orrivane {

inline constexpr std::array<std::string_view, 8> ROOT_IDS{
    "ROOT_PRESERVATION", "ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_CONNECTION",
    "ROOT_FLOURISHING",  "ROOT_AGENCY",  "ROOT_BEAUTY",  "ROOT_REASON",
};

/// Each Bough furthers the Root at the same index.
inline constexpr std::array<std::string_view, 8> BOUGH_IDS{
    "BOUGH_VITALITY", "BOUGH_POLITEIA", "BOUGH_CHARACTER",  "BOUGH_DIALECTIC",
    "BOUGH_CARE",     "BOUGH_MASTERY",  "BOUGH_AESTHETICS", "BOUGH_UNDERSTANDING",
};

inline constexpr std::size_t MANIFOLD_SIZE = ROOT_IDS.size() + BOUGH_IDS.size();

/// The Roots, then the Boughs. Stored impact vectors are read by position in this order, so it never changes.
inline constexpr auto MANIFOLD_ORDER = [] {
  std::array<std::string_view, MANIFOLD_SIZE> ids;
  std::ranges::copy(BOUGH_IDS, std::ranges::copy(ROOT_IDS, ids.begin()).out);
  return ids;
}();

/// The place of an id in MANIFOLD_ORDER; nothing for any other text.
constexpr std::optional<std::size_t> manifold_slot(std::string_view id) {
  const auto* found = std::ranges::find(MANIFOLD_ORDER, id);
  if (found == MANIFOLD_ORDER.end()) return std::nullopt;
  return static_cast<std::size_t>(found - MANIFOLD_ORDER.begin());
}

inline constexpr double ROOT_SEED_WEIGHT = 1.0;
inline constexpr double BOUGH_SEED_WEIGHT = 0.85;

struct ManifoldEdge {
  std::string_view rel;  ///< FURTHERS, TENSION or RESONATES_WITH.
  std::string_view from;
  std::string_view to;
  double weight;
  std::string_view type;  ///< Empty on FURTHERS.
};

/// All 64, each direction on its own.
std::span<const ManifoldEdge> manifold_edges();

}  // namespace orrivane
