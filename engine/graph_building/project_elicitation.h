#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/candidate.h"
#include "engine/graph_building/transcript.h"

namespace orrivane {

struct ElicitedProjects {
  std::string confirmation;  ///< Never blank.
  std::vector<E2Candidate> candidates;
};

/// Picks out the projects that one message names and confirms them in the explorer's voice, with two model calls.
/// `narrative` is context only. A failed extraction gives no candidates.
ElicitedProjects run_e3_turn(std::string_view user_input, const std::vector<E2Candidate>& foundational_ends,
                             std::string_view contributor_name = "", const Transcript& narrative = {});

}  // namespace orrivane
