#pragma once

#include <string>
#include <vector>

#include "engine/collective/collective_assessment.h"
#include "physics/verdict.h"

/// How well each task fits each participant's own ends, and what that landscape says of the group. It prescribes no
/// assignment.
namespace orrivane {

/// The task rated as an option on the participant's graph: lower fitness is a better fit.
struct AssignmentFitness {
  std::string name;
  double fitness = 0.0;  ///< The incoherence score; meaningless when the verdict is UNKNOWN.
  DecideVerdict verdict = DecideVerdict::UNKNOWN;
  std::vector<ExposedEnd> furthered_ends;
  std::vector<ExposedEnd> hindered_ends;
  Json impact_list = Json::array();
};
ORRIVANE_TO_JSON(AssignmentFitness, name, fitness, verdict, furthered_ends, hindered_ends, impact_list)

/// One model call. Throws what the rating throws.
AssignmentFitness compute_assignment_fitness(std::string_view option_name, std::string_view option_desc,
                                             KuzuDriver& driver);

struct FitnessCell {
  double fitness = 0.0;
  DecideVerdict verdict = DecideVerdict::UNKNOWN;
};
ORRIVANE_TO_JSON(FitnessCell, fitness, verdict)

struct AssignmentRow {
  std::string option_name;
  OrderedMap<FitnessCell> per_participant;
};
ORRIVANE_TO_JSON(AssignmentRow, option_name, per_participant)

enum class AssignmentVerdict { READY, STRUCTURAL_EXCLUSION, UNASSIGNABLE };
constexpr auto names_of(AssignmentVerdict) { return std::array{"READY", "STRUCTURAL_EXCLUSION", "UNASSIGNABLE"}; }

struct AssignmentPlan {
  AssignmentVerdict verdict = AssignmentVerdict::READY;
  std::vector<AssignmentRow> matrix;
  std::vector<std::string> excluded;      ///< Vetoed on every task.
  std::vector<std::string> unassignable;  ///< Vetoed for everyone.
  std::vector<std::string> burden_flags;  ///< Mean fitness more than a deviation above the group's.
  double ks_delta = 0.0;                  ///< The spread of the means over their mean, to 4 places.
  Verdict ks_verdict = Verdict::COEXISTS;
};
ORRIVANE_TO_JSON(AssignmentPlan, verdict, matrix, excluded, unassignable, burden_flags, ks_delta, ks_verdict)

/// No task of a plan could be rated for every participant: for someone, every call failed or was refused.
struct NoTaskAssessed : std::runtime_error {
  NoTaskAssessed() : std::runtime_error("No task could be rated for every participant.") {}
};

/// Rates every task for every participant, one after another. A cell whose rating failed stays in the matrix as
/// UNKNOWN; the means that the load is weighed by are each participant's over the tasks rated for everyone, so that a
/// failed rating moves nobody's, and when there is no such task this throws NoTaskAssessed. No tasks or no
/// participants give the empty READY plan.
AssignmentPlan compute_assignment_plan(const std::vector<DecideOption>& options,
                                       const std::vector<CollectiveParticipant>& participants);

}  // namespace orrivane
