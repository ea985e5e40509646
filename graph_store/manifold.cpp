/*
 * Builds the fixed edges of the manifold from compact tables. The Bough and Root arrays are paired
 * by index for FURTHERS and TENSION, and three tables of pairs are expanded into RESONATES_WITH
 * edges in both directions. The list is built on the first request and shared by later ones.
 */
#include "graph_store/manifold.h"

#include <utility>
#include <vector>

namespace orrivane {
namespace {

/// Pairs of ends that resonate in both directions.
struct Resonance {
  // Becomes the type of the edges, whose rel is RESONATES_WITH for all three tables.
  std::string_view type;
  double weight;
  // Each pair is listed in one direction only, since list_edges adds the reverse. Fewer than eight
  // would leave empty ids at the end, which would still become edges.
  std::array<std::pair<std::string_view, std::string_view>, 8> pairs;
};

constexpr Resonance PILLAR_RING{"PILLAR_RING",
                                0.85,
                                {{{"ROOT_REASON", "ROOT_FREEDOM"},
                                  {"ROOT_FREEDOM", "ROOT_JUSTICE"},
                                  {"ROOT_JUSTICE", "ROOT_AGENCY"},
                                  {"ROOT_AGENCY", "ROOT_PRESERVATION"},
                                  {"ROOT_PRESERVATION", "ROOT_CONNECTION"},
                                  {"ROOT_CONNECTION", "ROOT_FLOURISHING"},
                                  {"ROOT_FLOURISHING", "ROOT_BEAUTY"},
                                  {"ROOT_BEAUTY", "ROOT_REASON"}}}};

// Unlike the two rings, this joins Boughs to Boughs, Boughs to Roots and Roots to Roots. None of
// its pairs occurs in a ring, so no two ends resonate twice.
constexpr Resonance FIELD_COUPLING{"FIELD_COUPLING",
                                   0.75,
                                   {{{"BOUGH_DIALECTIC", "BOUGH_POLITEIA"},
                                     {"BOUGH_DIALECTIC", "BOUGH_AESTHETICS"},
                                     {"BOUGH_CHARACTER", "BOUGH_CARE"},
                                     {"BOUGH_VITALITY", "BOUGH_CARE"},
                                     {"BOUGH_POLITEIA", "ROOT_FREEDOM"},
                                     {"BOUGH_UNDERSTANDING", "ROOT_BEAUTY"},
                                     {"ROOT_JUSTICE", "ROOT_FLOURISHING"},
                                     {"ROOT_FREEDOM", "ROOT_FLOURISHING"}}}};

constexpr Resonance BOUGH_RING{"BOUGH_RING",
                               0.7,
                               {{{"BOUGH_UNDERSTANDING", "BOUGH_CHARACTER"},
                                 {"BOUGH_CHARACTER", "BOUGH_POLITEIA"},
                                 {"BOUGH_POLITEIA", "BOUGH_MASTERY"},
                                 {"BOUGH_MASTERY", "BOUGH_VITALITY"},
                                 {"BOUGH_VITALITY", "BOUGH_DIALECTIC"},
                                 {"BOUGH_DIALECTIC", "BOUGH_CARE"},
                                 {"BOUGH_CARE", "BOUGH_AESTHETICS"},
                                 {"BOUGH_AESTHETICS", "BOUGH_UNDERSTANDING"}}}};

std::vector<ManifoldEdge> list_edges() {
  std::vector<ManifoldEdge> edges;
  for (std::size_t index = 0; index < BOUGH_IDS.size(); ++index) {
    // The pairing rests on position alone: index 0 joins BOUGH_VITALITY and ROOT_PRESERVATION.
    // Reordering one array without the other would rewire the graph.
    edges.push_back({"FURTHERS", BOUGH_IDS[index], ROOT_IDS[index], 0.85, ""});
    edges.push_back({"TENSION", ROOT_IDS[index], BOUGH_IDS[index], 0.9, "MONITORING"});
  }
  for (const Resonance& resonance : {PILLAR_RING, FIELD_COUPLING, BOUGH_RING}) {
    for (const auto& [first, second] : resonance.pairs) {
      // Three tables of eight pairs in two directions give 48 edges, which with the 16 above make
      // 64.
      edges.push_back({"RESONATES_WITH", first, second, resonance.weight, resonance.type});
      edges.push_back({"RESONATES_WITH", second, first, resonance.weight, resonance.type});
    }
  }
  return edges;
}

}  // namespace

std::span<const ManifoldEdge> manifold_edges() {
  // Initialised once, even when threads race to the first call, and kept until the program ends,
  // so the returned span stays valid.
  static const std::vector<ManifoldEdge> EDGES = list_edges();
  return EDGES;
}

}  // namespace orrivane
