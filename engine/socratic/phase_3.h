#pragma once

#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "support/json.h"

/// Phase 3 of a moral dialogue: the test of a ratified principle. Safe from many threads.
namespace orrivane {

/// A copy of the stored analysis, to be merged like any phase's record, with `voice_response` (never empty),
/// `is_affirmed`, `maxim_complete` and `phase_complete` set. Only `is_affirmed` true says that the moral test may run.
/// Where the model was asked, `llm_verdict` is its verdict, or "UNKNOWN" when it gave no finding or a reply that takes
/// no step of the test (which is still delivered, for the graph's verdict alone to judge). Where no narrative came,
/// `no_narrative` says why: "failed" (the call failed or was refused) or "unread" (a reply came that holds none).
using Phase3Result = Json;

struct Phase3Options {
  Track orrivane_mode = Track::INDIVIDUAL;
  std::string context_block;  ///< Individual track only: more for the prompt.
};

/// Tests the `formal_maxim` of `stored_analysis`, or asks for it again when it is too short to be one. A person's maxim
/// gets the three-step universalization narrative. An organisation's rule is only confirmed: its test is the graph's.
Phase3Result extract_phase_3_verification(std::string_view full_context, const Json& stored_analysis,
                                          const Phase3Options& options = {});

/// A failed record's `voice_response` without what it says last in a dialogue, that a yes runs the test again: what a
/// caller that asks for no answer (a /test command) tells. Any other text as it is.
std::string told_outside_a_dialogue(std::string_view voice_response);

struct EpistemicTestResult {
  std::string voice_response;  ///< The narrative, else a request to state the norm again, or why the test found none.
  std::string epistemic_norm;  ///< As it was given.
  bool ran = true;             ///< False when no finding came, or none was asked for: the notice then judges nothing.
};

/// The same three steps for a norm about what to believe. No verdict is read from them.
EpistemicTestResult extract_phase_3_epistemic(std::string_view full_context, std::string_view epistemic_norm,
                                              std::string_view topic);

}  // namespace orrivane
