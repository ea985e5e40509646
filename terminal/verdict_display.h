#pragma once

#include <functional>
#include <string_view>

#include "terminal/maxim_test.h"

namespace orrivane {

/// Runs the last stage of a turn. A failure in it is printed, and the conversation goes on.
void presenting(const std::function<void()>& stage);

/// Shows a verdict with its counsel, and records it. After an adverse one the dialogue is back in Phase 2, or waits for
/// an alternative rule.
void present_verdict(Conversation& conversation, const Turn& turn, TestedMaxim test);

/// The counsel on a maxim that was vetoed or failed softly.
std::string counsel_on_veto(Conversation& conversation, const TestedMaxim& test, const std::string& latent_end,
                            const std::string& user_input);

/// Offers to add the threats, people and conditions that the turn mentioned to the graph.
void listen_for_entities(Conversation& conversation, const Turn& turn);

inline constexpr std::string_view KS_SCALE = "  (DISPROPORTIONATE > 0.50, ASYMMETRIC > 0.10, COEXISTS ≤ 0.10)";

}  // namespace orrivane
