#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/decide/assessment.h"

/// How the same options fare across several people, each assessed against their own graph. Pure: no model, no graph.
namespace orrivane {

/// Participant name to their assessments, in the order the participants were assessed.
using ResultsByPerson = OrderedMap<std::vector<OptionAssessment>>;

/// One option across the participants. Maps and lists keep the participants' order.
struct TradeOffRow {
  std::string option;
  OrderedMap<double> scores;  ///< Decide's weights summed over the rated Boughs, to 3 places; absent when unrated.
  double mean_score = 0.0;    ///< To 3 places.
  double std_score = 0.0;     ///< Population deviation, to 3 places.
  std::vector<std::string> disproportionate;  ///< More than 1.5 deviations below the mean: needs four people.
  std::vector<std::string> vetoed_by;
  OrderedMap<Json> per_person_impacts;
  /// The participants who have no rating of the option: theirs could not be rated, or they have no assessment of it.
  /// They are in no score, mean or spread.
  std::vector<std::string> unrated_by;
  /// Participant to how many entries of their rating could not be read and are in no score, where any were.
  OrderedMap<std::size_t> ratings_left_out;

  /// Whether the row's mean and spread speak for everyone assessed.
  bool rated_by_all() const { return unrated_by.empty() && !scores.empty(); }
};
ORRIVANE_TO_JSON(TradeOffRow, option, scores, mean_score, std_score, disproportionate, vetoed_by, per_person_impacts,
                 unrated_by, ratings_left_out)

struct TradeOffMatrix {
  std::vector<TradeOffRow> rows;  ///< One per option, in their order.
  /// The options that another beats for everyone who rated both, and strictly for one.
  std::vector<std::string> pareto_dominated;
};

TradeOffMatrix _build_trade_off_matrix(const ResultsByPerson& results_by_person,
                                       const std::vector<DecideOption>& options);

/// One option's incoherence score for each person, as a decision's matrix shows it.
struct PersonalScores {
  std::string option;
  OrderedMap<std::optional<double>> scores;  ///< Null for a person who has no rated assessment of the option.
  /// Of the scores, to 4 places, where every person rated the option: a mean of some would stand for all of them.
  std::optional<double> mean;
  /// Person to how many of the model's ratings of the option could not be read, for those with any.
  OrderedMap<std::size_t> ratings_left_out;
};

/// One row per option, in their order, with `people` in their order. An option that a person's assessment left
/// unrated, or left out, is null for them, and has no mean.
std::vector<PersonalScores> personal_scores(const ResultsByPerson& results_by_person,
                                            const std::vector<std::string>& people,
                                            const std::vector<DecideOption>& options);

}  // namespace orrivane
