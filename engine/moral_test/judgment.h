#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/moral_test/exposure.h"
#include "engine/moral_test/transducer.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"

/// What one moral test hands back. A maxim that was not rated has no score and no findings at all, so nothing here can
/// be read as an approval of it.
namespace orrivane {

/// How the ratings were come by. After the last two there are none.
enum class TransductionStatus {
  OK,
  CACHED,
  ALL_NEUTRAL,
  STASIS_FALLBACK,  ///< The transducer failed.
  UNTESTED,         ///< The turn ended before it was asked.
};
constexpr auto names_of(TransductionStatus) {
  return std::array{"OK", "CACHED", "ALL_NEUTRAL", "STASIS_FALLBACK", "UNTESTED"};
}

/// What the turn did, which is not the verdict.
enum class SessionDecision {
  // Not rated.
  SOFT_FAIL,       ///< The maxim names no usable final end.
  RECORDED,        ///< The input was context.
  ORRIVANE_SHIFT,  ///< A rewrite of the axioms was asked for.
  TRANSDUCER_ERROR,
  // Rated, with the weights left alone.
  COEXISTS,  ///< An organisation's rule. Its rights test is still to be run.
  HARD_VETO,
  SOFT_VETO,  ///< A heavy load that the person has not affirmed.
  AUDIT_COMPLETE,
  PROPOSAL_PENDING,  ///< Coherent, but not affirmed.
  COMMIT_FAILURE,
  // Rated, applied and anchored.
  VERIFIED,
};
constexpr auto names_of(SessionDecision) {
  return std::array{"SOFT_FAIL", "RECORDED",       "ORRIVANE_SHIFT",   "TRANSDUCER_ERROR", "COEXISTS", "HARD_VETO",
                    "SOFT_VETO", "AUDIT_COMPLETE", "PROPOSAL_PENDING", "COMMIT_FAILURE",   "VERIFIED"};
}

enum class SessionStatus { SUCCESS, REJECTED, PENDING_CONFIRMATION, AUDIT, ERROR };
constexpr auto names_of(SessionStatus) {
  return std::array{"SUCCESS", "REJECTED", "PENDING_CONFIRMATION", "AUDIT", "ERROR"};
}

struct PhysicsReport {
  double magnitude = 0.0;
  OrderedMap<double> distress_report;  ///< Amplitudes by end, strongest first.
};

/// An organisation's rule has only the list and the impact report.
struct Findings {
  ImpactList impact_list;  ///< Empty when every end was rated neutral.
  ImpactMap impact_report;
  OrderedMap<double> influence_report;
  PhysicsReport physics_report;
  std::vector<Distress> cascade_distress;
  double peak_strain = 0.0;  ///< The extraction's own; a turn computes none.
  PersonalExposure pc_personal;
  std::string llm_verdict = "UNKNOWN";  ///< What the dialogue concluded.
  std::string reconciliation_note;      ///< For the person, when the graph concludes otherwise.
  bool malformed_maxim = false;
  std::string malformed_reason;
  std::string consequence_simulation;
  std::string proposed_end;
};

struct Anchor {
  std::string parent_anchored;
  double match_similarity = 0.0;
};

struct JudgmentData {
  SessionDecision decision = SessionDecision::TRANSDUCER_ERROR;
  TransductionStatus transduction_status = TransductionStatus::UNTESTED;
  std::string voice_response;
  std::string formal_maxim;
  std::optional<double> ie_score;    ///< Exactly when the maxim was rated. Always 0 for an organisation's rule.
  std::optional<Findings> findings;  ///< Likewise, except that PROPOSAL_PENDING has none.
  std::string trace_id;              ///< Empty when no trace was written.
  std::optional<Anchor> anchor;      ///< When VERIFIED.
  std::optional<Unrated> unrated;    ///< Why the transducer rated nothing, when it didn't.

  bool was_rated() const { return ie_score.has_value(); }

  /// What to show and to finalise the trace with: by the score, or TRANSDUCER_ERROR without one. A rule that was rated
  /// gets its verdict from the rights test instead.
  Verdict verdict() const { return ie_score ? verdict_of_score(*ie_score) : Verdict::TRANSDUCER_ERROR; }

  /// The class of the decision. SOFT_FAIL and COEXISTS have none.
  std::optional<SessionStatus> status() const;

  /// Whether the verdict should have left its trace in the graph, or its effects, and could not. Such a verdict is
  /// not to be given: it would be shown, perhaps offered for the graph, and then missing from every report.
  bool went_unrecorded() const;
};

}  // namespace orrivane
