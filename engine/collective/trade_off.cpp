/*
 * Compares options across people in two separate ways. The trade-off matrix regroups assessments
 * from person-first to option-first, turns each rating into a net score, then derives mean,
 * spread, outliers and vetoes per row, and compares finished rows for dominance. The personal
 * scores instead copy each assessment's own `ie` value and average it only when everybody rated
 * the option. In both, an unrated assessment stays out of the arithmetic and does not count as
 * zero.
 */
#include "engine/collective/trade_off.h"

#include <cmath>

#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Neumaier's compensated sum, in order.
double sum_of(const std::vector<double>& values) {
  // Carries the low-order part that each addition loses. For 1e16, 1, -1e16 a plain sum gives 0,
  // but here the lost 1 sits in `compensation` and the result is 1.
  double sum = 0.0;
  double compensation = 0.0;
  for (const double value : values) {
    const double next = sum + value;
    // The smaller operand is the one that loses digits, so the larger must come first in the
    // subtraction to recover them.
    compensation += std::abs(sum) >= std::abs(value) ? (sum - next) + value : (value - next) + sum;
    sum = next;
  }
  return sum + compensation;
}

// An empty impact list sums to 0, which looks like a real score, so callers must check that the
// rating is rated first.
double net_score(const Rating& rating) {
  std::vector<double> weights;
  for (const ImpactItem& impact : rating.impacts()) weights.push_back(decide_severity_float(name_of(impact.severity)));
  return number::round(sum_of(weights), 3);
}

struct Gathered {
  OrderedMap<double> scores;
  OrderedMap<std::string> verdicts;
  OrderedMap<Json> impacts;
  OrderedMap<std::size_t> left_out;
};

// Higher scores are better, and only people who rated both options count. {A: 1, B: 3} dominates
// {A: 1, B: 2}; equal rows dominate neither way, and rows with nobody in common never do.
bool dominates(const TradeOffRow& better, const TradeOffRow& worse) {
  bool shared = false;
  bool strictly = false;
  for (const auto& [person, score] : worse.scores) {
    const double* other = better.scores.find(person);
    if (other == nullptr) continue;
    shared = true;
    if (*other < score) return false;
    strictly = strictly || *other > score;
  }
  return shared && strictly;
}

}  // namespace

TradeOffMatrix _build_trade_off_matrix(const ResultsByPerson& results_by_person,
                                       const std::vector<DecideOption>& options) {
  OrderedMap<Gathered> by_option;
  for (const auto& [person, assessments] : results_by_person) {
    for (const OptionAssessment& assessment : assessments) {
      // An assessment that could not be rated is no finding: its empty list would score as harming nobody.
      const Rating rating = assessment.rating();
      Gathered& gathered = by_option[text::strip(assessment.name)];
      // Recorded before the rated check, so unreadable entries are still reported for someone
      // whose rating yields no score.
      if (rating.left_out() > 0) gathered.left_out[person] = rating.left_out();
      if (!rating.rated()) continue;
      gathered.scores[person] = net_score(rating);
      gathered.verdicts[person] = std::string(name_of(assessment.verdict));
      gathered.impacts[person] = assessment.impact_list;
    }
  }
  TradeOffMatrix matrix;
  for (const DecideOption& option : options) {
    TradeOffRow row{.option = text::strip(option.name)};
    // An option that nobody assessed has no group; its row keeps empty maps and the loop below
    // lists everyone as unrated.
    if (const Gathered* gathered = by_option.find(row.option)) {
      row.scores = gathered->scores;
      row.per_person_impacts = gathered->impacts;
      row.ratings_left_out = gathered->left_out;
      for (const auto& [person, verdict] : gathered->verdicts) {
        if (verdict == "HARD_VETO") row.vetoed_by.push_back(person);
      }
    }
    for (const auto& [person, assessments] : results_by_person) {
      if (!row.scores.contains(person)) row.unrated_by.push_back(person);
    }
    std::vector<double> scores;
    for (const auto& [person, score] : row.scores) scores.push_back(score);
    if (!scores.empty()) {
      const double mean = sum_of(scores) / double(scores.size());
      std::vector<double> squares;
      for (const double score : scores) squares.push_back((score - mean) * (score - mean));
      const double deviation = scores.size() > 1 ? std::sqrt(sum_of(squares) / double(scores.size())) : 0.0;
      if (scores.size() > 1) {
        for (const auto& [person, score] : row.scores) {
          // Uses the unrounded mean and deviation. Scores 0, 0, 0, -4 give mean -1 and deviation
          // 1.732, so the limit is about -3.598 and -4 is listed. With three people the lowest can
          // lie at most 1.414 deviations down, so none is.
          if (score < mean - 1.5 * deviation) row.disproportionate.push_back(person);
        }
      }
      row.mean_score = number::round(mean, 3);
      row.std_score = number::round(deviation, 3);
    }
    matrix.rows.push_back(std::move(row));
  }
  // Needs all rows complete, since each is tested against every other. The break lists a dominated
  // option once, however many beat it.
  for (std::size_t at = 0; at < matrix.rows.size(); ++at) {
    for (std::size_t other = 0; other < matrix.rows.size(); ++other) {
      if (other != at && dominates(matrix.rows[other], matrix.rows[at])) {
        matrix.pareto_dominated.push_back(matrix.rows[at].option);
        break;
      }
    }
  }
  return matrix;
}

std::vector<PersonalScores> personal_scores(const ResultsByPerson& results_by_person,
                                            const std::vector<std::string>& people,
                                            const std::vector<DecideOption>& options) {
  std::vector<PersonalScores> rows;
  for (const DecideOption& option : options) {
    PersonalScores row{.option = option.name};
    double sum = 0.0;
    int counted = 0;
    for (const std::string& person : people) {
      // Indexing creates the null entry at once, so each person appears in the row even when a
      // `continue` below skips the score.
      std::optional<double>& score = row.scores[person];
      const std::vector<OptionAssessment>* assessments = results_by_person.find(person);
      if (assessments == nullptr) continue;
      const auto same = std::ranges::find(*assessments, option.name, &OptionAssessment::name);
      if (same == assessments->end()) continue;
      if (same->unreadable_ratings > 0) row.ratings_left_out[person] = same->unreadable_ratings;
      if (!same->rated()) continue;
      score = same->ie;
      sum += same->ie;
      ++counted;
    }
    // Requires a score from everyone in `people`. For three people, 0.2, 0.5 and 0.3 give 0.3333,
    // while two scores out of three leave the mean null.
    if (counted > 0 && counted == static_cast<int>(people.size())) row.mean = number::round(sum / counted, 4);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orrivane
