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

}  // namespace orrivane
