#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/rights.h"

/// What the people deliberating read after a rights test. None of it is ever empty: a failed call gives a fixed text.
namespace orrivane {

/// The notice that names the agents who are fully blocked. Their domains and δ appear only under `ORRIVANE_DEBUG`.
std::string _format_iis_conflict_display(const std::vector<IisSet>& iis_sets,
                                         std::optional<double> ks_delta = std::nullopt);

/// Asks the proposer for another way to their goal that leaves those agents' paths open. `attempt` counts from 0, and
/// the third carries a warning.
std::string generate_iis_adjudication_prompt(std::string_view formal_maxim, const std::vector<IisSet>& iis_sets,
                                             int attempt, std::string_view latent_end = "");

struct RightsCounselRequest {
  std::string formal_maxim;
  std::string latent_end;
  std::vector<RightsConflict> conflicts;
  std::string user_input;
  OrderedMap<double> ks_fractions;  ///< Shown only when there are no conflicts.
  Verdict verdict = Verdict::COEXISTS;
};

/// The counsel on a rule that was rated. Any verdict but the three adverse ones is framed as COEXISTS, so a failed
/// rating must not be brought here.
std::string generate_rights_conflict_response(const RightsCounselRequest& request);

}  // namespace orrivane
