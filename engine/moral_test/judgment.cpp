#include "engine/moral_test/judgment.h"

namespace orrivane {

std::optional<SessionStatus> JudgmentData::status() const {
  using enum SessionDecision;
  switch (decision) {
    case RECORDED:
    case ORRIVANE_SHIFT:
    case VERIFIED:
      return SessionStatus::SUCCESS;
    case HARD_VETO:
      return SessionStatus::REJECTED;
    case SOFT_VETO:
    case PROPOSAL_PENDING:
      return SessionStatus::PENDING_CONFIRMATION;
    case AUDIT_COMPLETE:
      return SessionStatus::AUDIT;
    case TRANSDUCER_ERROR:
    case COMMIT_FAILURE:
      return SessionStatus::ERROR;
    case SOFT_FAIL:
    case COEXISTS:
      break;
  }
  return std::nullopt;
}

bool JudgmentData::went_unrecorded() const {
  // A rated maxim leaves a trace whether or not it is applied; one that a shortcut answered before any rating
  // leaves none.
  switch (decision) {
    using enum SessionDecision;
    case COMMIT_FAILURE:
      return true;
    case HARD_VETO:
    case SOFT_VETO:
    case AUDIT_COMPLETE:
    case PROPOSAL_PENDING:
      return trace_id.empty();
    default:
      return false;
  }
}

}  // namespace orrivane
