#include "physics/impact.h"

#include <stdexcept>

#include "support/text.h"

namespace orrivane {

std::optional<Severity> parse_severity(std::string_view code) {
  return named<Severity>(text::upper(text::strip(code)));
}

bool says_how_much(const Json& entry) {
  return parse_severity(json::text(entry, "severity")) || json::as_number(json::at(entry, "impact"));
}

ImpactList read_impact_list(const Json& entries) {
  if (!entries.is_null() && !entries.is_array()) throw std::invalid_argument("the impacts are not a list");
  ImpactList impact_list;
  for (const Json& entry : entries) {
    if (!entry.is_object()) throw std::invalid_argument("an impact is not a record");
    const std::string id = text::upper(text::strip(json::text(entry, "id")));
    if (id.empty()) continue;
    const Severity severity = parse_severity(json::text(entry, "severity")).value_or(Severity::NEUTRAL);
    const double impact = json::as_number(json::at(entry, "impact")).value_or(impact_of(severity));
    impact_list.push_back({id, impact, severity, json::text(entry, "reason")});
  }
  return impact_list;
}

ImpactMap impact_map_of(const ImpactList& impact_list) {
  ImpactMap impacts;
  for (const ImpactItem& item : impact_list) impacts[item.id] = item.impact;
  return impacts;
}

ImpactVector impact_list_to_vector(const ImpactList& impact_list) {
  ImpactVector vector{};
  for (const ImpactItem& item : impact_list) {
    if (const auto slot = manifold_slot(item.id)) vector[*slot] = item.impact;
  }
  return vector;
}

}  // namespace orrivane
