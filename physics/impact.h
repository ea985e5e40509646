#pragma once

#include <array>
#include <optional>
#include <span>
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

/// What the entries of a rating may name, and what says how much.
struct RatingRules {
  /// The ids that a rating may name, compared as written; none: any id, trimmed and upper-cased.
  std::span<const std::string_view> ends;
  /// Only a word of the scale says how much, for readers that weigh words (the rights test, Decide); else an impact
  /// that is a number does too.
  bool severity_only = false;
};
/// The ratings of options on the eight Boughs, as Decide and the organisation ask for them.
inline constexpr RatingRules BOUGH_RATINGS{.ends = BOUGH_IDS, .severity_only = true};

/// One rater's rating of an option or a rule: the entries that could be read, or no rating at all. An entry that can't
/// be read is never weighed, as neutral or as anything else; it is only counted, so that the person can be told.
class Rating {
 public:
  /// No rating, as every rating starts.
  Rating() : Rating(false, Json::array(), {}, 0) {}
  /// No rating: the call failed, the reply could not be read, or none of its entries could.
  static Rating missing(std::size_t left_out = 0) { return Rating(false, Json::array(), {}, left_out); }
  static Rating of(Json entries, ImpactList impacts, std::size_t left_out) {
    return Rating(true, std::move(entries), std::move(impacts), left_out);
  }

  bool rated() const { return rated_; }
  /// The entries that were read, each as it was written and in its place. Throws std::logic_error when not rated.
  const Json& entries() const;
  /// The same entries, read. Throws std::logic_error when not rated: a missing rating is no empty one.
  const ImpactList& impacts() const;
  /// How many entries could not be read and are not weighed.
  std::size_t left_out() const { return left_out_; }

 private:
  Rating(bool rated, Json entries, ImpactList impacts, std::size_t left_out)
      : rated_(rated), entries_(std::move(entries)), impacts_(std::move(impacts)), left_out_(left_out) {}

  bool rated_;
  Json entries_;
  ImpactList impacts_;
  std::size_t left_out_;
};

/// The one reading of a rating, from a model's reply or from where it was kept. `entries` is the list of rated ends;
/// anything but a list is no rating, and so is a list none of whose entries can be read. An empty list is a rating
/// of no effect. An entry is read when it is a record that names an end of `rules` and a severity of the scale (in any
/// case, blanks around it) or, unless `rules.severity_only`, an impact that is a number, which then wins.
Rating read_rating(const Json& entries, RatingRules rules = {});

/// The entries of a list that was stored or sent that can be read, as `read_rating` reads them: an entry that can't be
/// is left out, never taken as neutral. Null is the empty list; anything else that is not a list, or a list that
/// holds something other than records, throws std::invalid_argument.
ImpactList read_impact_list(const Json& entries);

/// Impacts by end. An end that is rated twice keeps its first place and takes its last value.
using ImpactMap = OrderedMap<double>;
ImpactMap impact_map_of(const ImpactList& impact_list);

/// Impacts in MANIFOLD_ORDER. Ids outside the manifold are ignored.
using ImpactVector = std::array<double, MANIFOLD_SIZE>;
ImpactVector impact_list_to_vector(const ImpactList& impact_list);

}  // namespace orrivane
