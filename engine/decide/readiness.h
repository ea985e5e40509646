#pragma once

#include <string>
#include <vector>

#include "engine/decide/assessment.h"

/// The gate before a comparison: has the person's graph Leaves under the Boughs the decision touches? It only
/// advises, so no failure of the model stops it.
namespace orrivane {

enum class ReadinessStatus { READY, GAPS, VACUUM };
constexpr auto names_of(ReadinessStatus) { return std::array{"ready", "gaps", "vacuum"}; }

/// Each implicated Bough lies in exactly one of the two lists, in the implicated order, a repeated one repeated.
struct GraphReadiness {
  ReadinessStatus status = ReadinessStatus::VACUUM;
  std::vector<std::string> implicated_boughs;
  std::vector<std::string> empty_boughs;  ///< No active Leaf reaches them.
  std::vector<std::string> wired_boughs;
  /// False when the model named no Bough of the decision, or failed, and all eight stand in for the ones it touches.
  bool domains_named = true;
  /// False when the model's call failed or its reply could not be read: nothing the model said stands behind it.
  bool answered = true;
};
ORRIVANE_TO_JSON(GraphReadiness, status, implicated_boughs, empty_boughs, wired_boughs)

/// The Boughs that the options touch, as the model names them; all eight when it names none or fails. Never empty.
std::vector<std::string> identify_implicated_boughs(const std::vector<DecideOption>& options,
                                                    std::string_view situation = "");

/// One model call and one Leaf lookup. A graph that can't be read counts every Bough as empty, so "vacuum".
GraphReadiness check_graph_readiness(const std::vector<DecideOption>& options, KuzuDriver& driver,
                                     std::string_view situation = "");

/// Bough id to one sentence on why that empty Bough matters for this choice: the model's record as it wrote it, or on
/// a failure one fixed sentence for each distinct id. No model call for an empty list.
Json explain_bough_gaps(const std::vector<DecideOption>& options, const std::vector<std::string>& empty_boughs);

}  // namespace orrivane
