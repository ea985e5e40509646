#include "engine/collective/assignment.h"

#include <cmath>
#include <optional>
#include <set>

#include "engine/collective/rights.h"
#include "engine/decide/option_impact.h"
#include "support/console.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr double LEAST_MEAN = 0.001;

bool all_vetoed(const std::vector<const FitnessCell*>& cells) {
  return !cells.empty() &&
         std::ranges::all_of(cells, [](const FitnessCell* cell) { return cell->verdict == DecideVerdict::HARD_VETO; });
}

/// Participant to task to cell, both in their order: one rating each, one after another.
using FitnessData = OrderedMap<OrderedMap<FitnessCell>>;

/// One row a task, in their order; a task that everyone vetoes is unassignable.
void add_rows(AssignmentPlan& plan, const FitnessData& fitness_data, const std::vector<DecideOption>& options) {
  for (const DecideOption& task : options) {
    AssignmentRow row{.option_name = task.name};
    std::vector<const FitnessCell*> column;
    for (const auto& [person, cells] : fitness_data) {
      const FitnessCell& cell = *cells.find(task.name);
      row.per_participant[person] = cell;
      column.push_back(&cell);
    }
    if (all_vetoed(column)) plan.unassignable.push_back(task.name);
    plan.matrix.push_back(std::move(row));
  }
}

/// The tasks rated for every participant. A rating that failed says nothing of the fit, least of all that it is
/// perfect; and a mean without it, set against the others' means with it, would move that participant's load by the
/// failure.
std::set<std::string> rated_for_everyone(const FitnessData& fitness_data) {
  std::optional<std::set<std::string>> common;
  for (const auto& [person, cells] : fitness_data) {
    std::set<std::string> rated;
    for (const auto& [task, cell] : cells) {
      if (cell.verdict != DecideVerdict::UNKNOWN && (!common || common->contains(task))) rated.insert(task);
    }
    common = std::move(rated);
  }
  return common.value_or(std::set<std::string>{});
}

/// Each participant's mean over the tasks rated for everyone, none when there are none; one who vetoes every task is
/// excluded.
OrderedMap<double> rated_means(AssignmentPlan& plan, const FitnessData& fitness_data) {
  const std::set<std::string> common = rated_for_everyone(fitness_data);
  OrderedMap<double> means;
  for (const auto& [person, cells] : fitness_data) {
    std::vector<const FitnessCell*> own;
    double sum = 0.0;
    for (const auto& [task, cell] : cells) {
      own.push_back(&cell);
      if (common.contains(task)) sum += cell.fitness;
    }
    if (all_vetoed(own)) plan.excluded.push_back(person);
    if (!common.empty()) means[person] = sum / double(common.size());
  }
  return means;
}

/// The spread of the means over their mean, and who bears more than a deviation above it.
void add_spread(AssignmentPlan& plan, const OrderedMap<double>& means) {
  double total = 0.0;
  for (const auto& [person, mean] : means) total += mean;
  const double mean_f = total / double(means.size());
  double squares = 0.0;
  for (const auto& [person, mean] : means) squares += (mean - mean_f) * (mean - mean_f);
  const double deviation = std::sqrt(squares / double(means.size()));
  const double ks_delta = mean_f > LEAST_MEAN ? deviation / mean_f : 0.0;
  for (const auto& [person, mean] : means) {
    if (mean > mean_f + deviation) plan.burden_flags.push_back(person);
  }
  plan.ks_verdict = peer_verdict(ks_delta);
  plan.ks_delta = number::round(ks_delta, 4);
}

}  // namespace

AssignmentFitness compute_assignment_fitness(std::string_view option_name, std::string_view option_desc,
                                             KuzuDriver& driver) {
  OptionAssessment assessed = assess_option_impact(option_name, option_desc, &driver);
  return {.name = std::string(option_name),
          .fitness = assessed.ie,
          .verdict = assessed.verdict,
          .furthered_ends = std::move(assessed.pc_personal.furthered_ends),
          .hindered_ends = std::move(assessed.pc_personal.hindered_ends),
          .impact_list = std::move(assessed.impact_list)};
}

AssignmentPlan compute_assignment_plan(const std::vector<DecideOption>& options,
                                       const std::vector<CollectiveParticipant>& participants) {
  AssignmentPlan plan;
  if (options.empty() || participants.empty()) return plan;
  FitnessData fitness_data;
  for (const CollectiveParticipant& participant : participants) {
    OrderedMap<FitnessCell>& cells = fitness_data[participant.name] = {};
    for (const DecideOption& task : options) {
      const AssignmentFitness fit = compute_assignment_fitness(task.name, task.desc, *participant.driver);
      cells[task.name] = {.fitness = fit.fitness, .verdict = fit.verdict};
    }
    console::line("  [ASSIGN] {}: {} task(s) assessed", participant.name, options.size());
  }
  add_rows(plan, fitness_data, options);
  const OrderedMap<double> means = rated_means(plan, fitness_data);
  if (means.empty()) throw NoTaskAssessed();
  add_spread(plan, means);
  plan.verdict = !plan.excluded.empty()       ? AssignmentVerdict::STRUCTURAL_EXCLUSION
                 : !plan.unassignable.empty() ? AssignmentVerdict::UNASSIGNABLE
                                              : AssignmentVerdict::READY;
  return plan;
}

}  // namespace orrivane
