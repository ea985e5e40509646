#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/collective/trade_off.h"
#include "engine/decide/readiness.h"
#include "graph_store/driver.h"

/// One collective decision in one process, with every participant's graph open: the gate, then each person's
/// assessment of the same options, the matrix and the group's narrative.
namespace orrivane {

struct CollectiveParticipant {
  std::string name;
  KuzuDriver* driver = nullptr;  ///< The participant's own graph; the caller opens and closes it.
};

enum class CollectiveGate { READY, GAPS, BLOCKED };
constexpr auto names_of(CollectiveGate) { return std::array{"ready", "gaps", "blocked"}; }

/// BLOCKED when any graph holds nothing that bears on the decision; GAPS when some hold too little.
struct CollectiveReadiness {
  CollectiveGate overall = CollectiveGate::READY;
  OrderedMap<GraphReadiness> by_person;
  std::vector<std::string> blocked;      ///< "vacuum", in participant order.
  std::vector<std::string> gap_persons;  ///< "gaps", in participant order.
  /// Whether the model answered every participant's check, so that what it found stands on the model's words.
  bool answered() const;
};
ORRIVANE_TO_JSON(CollectiveReadiness, overall, by_person, blocked, gap_persons)

/// Each participant's readiness check in turn. Throws what a check throws.
CollectiveReadiness check_collective_readiness(const std::vector<DecideOption>& options,
                                               const std::vector<CollectiveParticipant>& participants,
                                               std::string_view situation = "");

struct CollectiveAssessment {
  ResultsByPerson by_person;
  std::vector<TradeOffRow> trade_off_matrix;
  std::vector<std::string> pareto_dominated;
  std::string narrative;
};
ORRIVANE_TO_JSON(CollectiveAssessment, by_person, trade_off_matrix, pareto_dominated, narrative)

/// Where each participant's ratings are kept as they are made; none when `conn` is null or `project_id` empty.
struct ProjectRecord {
  Connection* conn = nullptr;
  std::string project_id;
};

/// Assesses the options on each graph in turn, 10 seconds apart, saving each rating to the project when one is given,
/// then builds the matrix and the narrative. Throws at the first participant that can't be assessed, among others
/// AgenticToolsUnavailable; ratings saved before stay.
CollectiveAssessment assess_options_collective(const std::vector<DecideOption>& options,
                                               const std::vector<CollectiveParticipant>& participants,
                                               std::string_view situation = "", const ProjectRecord& project = {});

/// Three to five sentences on where the group agrees and diverges, in terms of its named ends; never empty: a failed
/// call gives a fixed sentence, said as one. The prompt carries names and severity words, never a score or a verdict.
std::string generate_collective_decide_narrative(const ResultsByPerson& results_by_person,
                                                 const std::vector<DecideOption>& options,
                                                 std::string_view situation = "");

/// The participant's side of the sealed exchange: their options assessed on their own graph and their furthers, as the
/// artifact record {participant_name, furthers, options, created_at}. Nothing else of the graph is in it. Throws what
/// the assessment throws, and GraphError when the furthers can't be read whole.
Json run_local_collective_assessment(const std::vector<DecideOption>& options, KuzuDriver& driver,
                                     std::string_view situation, std::string_view participant_name);

}  // namespace orrivane
