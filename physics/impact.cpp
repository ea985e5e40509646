/*
 * Reads impacts from JSON into typed items and turns those into a map or a vector. read_rating
 * passes over entries it can't read and counts them, while read_impact_list throws when the shape
 * itself is wrong. A Rating is either missing or rated, and its lists may be asked for only when
 * it is rated.
 */
#include "physics/impact.h"

#include <algorithm>
#include <stdexcept>

#include "support/text.h"

namespace orrivane {

std::optional<Severity> parse_severity(std::string_view code) {
  return named<Severity>(text::upper(text::strip(code)));
}

// Asks whether a number is there, not what it is, so an impact of 0 counts.
bool says_how_much(const Json& entry) {
  return parse_severity(json::text(entry, "severity")) || json::as_number(json::at(entry, "impact"));
}

const Json& Rating::entries() const {
  if (!rated_) throw std::logic_error("a missing rating has no entries");
  return entries_;
}

const ImpactList& Rating::impacts() const {
  if (!rated_) throw std::logic_error("a missing rating has no impacts");
  return impacts_;
}

namespace {

std::optional<ImpactItem> read_entry(const Json& entry, const RatingRules& rules) {
  if (!entry.is_object()) return std::nullopt;
  // Without fixed ends the id is normalised, so " e1 " becomes "E1"; with them it has to match one
  // exactly.
  const std::string id =
      rules.ends.empty() ? text::upper(text::strip(json::text(entry, "id"))) : json::text(entry, "id");
  if (id.empty() || (!rules.ends.empty() && std::ranges::find(rules.ends, id) == rules.ends.end())) return std::nullopt;
  const std::optional<Severity> severity = parse_severity(json::text(entry, "severity"));
  const std::optional<double> impact = rules.severity_only ? std::nullopt : json::as_number(json::at(entry, "impact"));
  if (!severity && !impact) return std::nullopt;
  const Severity read = severity.value_or(Severity::NEUTRAL);
  // A number given in the entry wins over the one its severity stands for. An impact of 0.4
  // without a severity stays 0.4 and is marked NEUTRAL.
  return ImpactItem{id, impact.value_or(impact_of(read)), read, json::text(entry, "reason")};
}

}  // namespace

Rating read_rating(const Json& entries, RatingRules rules) {
  if (!entries.is_array()) return Rating::missing();
  Json readable = Json::array();
  ImpactList impacts;
  for (const Json& entry : entries) {
    std::optional<ImpactItem> item = read_entry(entry, rules);
    if (!item) continue;
    // Both lists grow together, so equal indexes belong to the same entry.
    readable.push_back(entry);
    impacts.push_back(std::move(*item));
  }
  const std::size_t left_out = entries.size() - impacts.size();
  // An empty list is a rating without impacts, but a list with no readable entry is missing. With
  // one readable entry out of three, the rating holds one and left_out is 2.
  if (impacts.empty() && left_out > 0) return Rating::missing(left_out);
  return Rating::of(std::move(readable), std::move(impacts), left_out);
}

ImpactList read_impact_list(const Json& entries) {
  if (entries.is_null()) return {};
  if (!entries.is_array()) throw std::invalid_argument("the impacts are not a list");
  if (!std::ranges::all_of(entries, &Json::is_object)) throw std::invalid_argument("an impact is not a record");
  const Rating rating = read_rating(entries);
  // When no record is readable the rating is missing, and impacts() would throw.
  return rating.rated() ? rating.impacts() : ImpactList{};
}

ImpactMap impact_map_of(const ImpactList& impact_list) {
  ImpactMap impacts;
  // A repeated id keeps its last impact.
  for (const ImpactItem& item : impact_list) impacts[item.id] = item.impact;
  return impacts;
}

ImpactVector impact_list_to_vector(const ImpactList& impact_list) {
  // Starts at zero, which slots without an item keep; ids without a slot are passed over.
  ImpactVector vector{};
  for (const ImpactItem& item : impact_list) {
    if (const auto slot = manifold_slot(item.id)) vector[*slot] = item.impact;
  }
  return vector;
}

}  // namespace orrivane
