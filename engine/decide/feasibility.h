#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// CLEAN also when nothing could be established.
enum class Feasibility { CLEAN, FLAGGED };
constexpr auto names_of(Feasibility) { return std::array{"clean", "flagged"}; }

struct FeasibilityFlag {
  Feasibility flag = Feasibility::CLEAN;
  std::optional<std::string> issue;  ///< The model's one sentence, whatever the flag; none when it gave none.
  bool checked = true;  ///< False when the call failed or gave no record with a flag, so that CLEAN says nothing.
};
ORRIVANE_TO_JSON(FeasibilityFlag, flag, issue)

/// Whether an option, as described, contradicts itself or the stated situation; never whether it is wise. One small
/// model call and no graph. Never throws: every failure reads as CLEAN and not `checked`, so it only ever withholds a
/// warning.
FeasibilityFlag check_option_feasibility(std::string_view option_name, std::string_view option_desc,
                                         std::string_view situation);

}  // namespace orrivane
