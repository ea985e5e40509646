#pragma once

#include "support/vocabulary.h"

namespace orrivane {

enum class Verdict {
  // Of a person's maxim.
  APPROVED,
  SOFT_FAIL,
  HARD_VETO,
  // Of an organisation's rule.
  COEXISTS,
  ASYMMETRIC,
  DISPROPORTIONATE,
  STRUCTURAL_EXCLUSION,
  // Of either, when it could not be rated: no finding at all.
  TRANSDUCER_ERROR,
};

constexpr auto names_of(Verdict) {
  return std::array{
      "APPROVED",        "SOFT_FAIL", "HARD_VETO", "COEXISTS", "ASYMMETRIC", "DISPROPORTIONATE", "STRUCTURAL_EXCLUSION",
      "TRANSDUCER_ERROR"};
}

inline constexpr double IE_VETO_LIMIT = 0.7;
inline constexpr double IE_SOFT_LIMIT = 0.3;
/// The largest rise of the score, and the largest strain on one end, that a maxim may cause.
inline constexpr double DELTA_CRIT = 0.7;
inline constexpr double PEAK_STRAIN_MAX = 0.9;
/// A rule is DISPROPORTIONATE when its δ is above this.
inline constexpr double ORG_KS_CONFLICT_THRESHOLD = 0.5;

/// The verdict on a maxim of this incoherence. A score exactly at a limit gets the milder one.
constexpr Verdict verdict_of_score(double ie_score) {
  if (ie_score > IE_VETO_LIMIT) return Verdict::HARD_VETO;
  return ie_score > IE_SOFT_LIMIT ? Verdict::SOFT_FAIL : Verdict::APPROVED;
}

}  // namespace orrivane
