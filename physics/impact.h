#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/manifold.h"
#include "support/json.h"

/// How the engine says what a maxim, a rule or an option does to the basal ends.
namespace orrivane {

/// From the most severe to the least.
enum class Severity { DESTROY, DEGRADE, STRAIN, NEUTRAL, STRENGTHEN };
constexpr auto names_of(Severity) { return std::array{"DESTROY", "DEGRADE", "STRAIN", "NEUTRAL", "STRENGTHEN"}; }

inline constexpr std::array SEVERITY_FLOAT{-1.0, -0.6, -0.2, 0.0, 0.5};
constexpr double impact_of(Severity severity) { return SEVERITY_FLOAT[static_cast<std::size_t>(severity)]; }

/// A code as a model writes it: in any case, with any white space around it.
std::optional<Severity> parse_severity(std::string_view code);

/// Whether a rating entry says how much: a severity of ours, or an impact that is a number.
bool says_how_much(const Json& entry);

/// One rated end.
struct ImpactItem {
  std::string id;
  double impact = 0.0;  ///< The severity's number, unless the rating was amplified.
  Severity severity = Severity::NEUTRAL;
  std::string reason;

  bool operator==(const ImpactItem&) const = default;
};
ORRIVANE_TO_JSON(ImpactItem, id, impact, severity, reason)

/// An end that it doesn't name is neutral. Of two entries for one end, the later counts.
using ImpactList = std::vector<ImpactItem>;

/// Reads a list that was stored or sent. Ids are trimmed and upper-cased, and entries without one are dropped. An
/// unknown severity is NEUTRAL, and an impact that is missing or no number is the severity's. Null is the empty list;
/// anything else that is not a list of records throws std::invalid_argument.
ImpactList read_impact_list(const Json& entries);

/// Impacts by end. An end that is rated twice keeps its first place and takes its last value.
using ImpactMap = OrderedMap<double>;
ImpactMap impact_map_of(const ImpactList& impact_list);

/// Impacts in MANIFOLD_ORDER. Ids outside the manifold are ignored.
using ImpactVector = std::array<double, MANIFOLD_SIZE>;
ImpactVector impact_list_to_vector(const ImpactList& impact_list);

}  // namespace orrivane
