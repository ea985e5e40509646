#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "physics/verdict.h"

namespace orrivane {

/// Two or three sentences by which a person could recall a test months later. `strained_ends` are the ids of the
/// distress report. Nothing is stored. Empty when the model gave no usable draft.
std::string generate_ledger_draft(std::string_view formal_maxim, Verdict verdict,
                                  const std::vector<std::string>& strained_ends, std::string_view latent_end);

}  // namespace orrivane
