#pragma once

#include <string>
#include <string_view>

#include "engine/socratic/phase_2_turn.h"

/// Reading the analyst's reply, on either track of Phase 2. What can't be read throws std::runtime_error, and the turn
/// then falls back on `salvage`.
namespace orrivane::analyst_reply {

/// The reply as a record.
Json parse(const Json& raw_output);

/// A text member, trimmed. Only a missing one gives the fallback: a null or a value of another kind throws.
std::string field(const Json& reply, std::string_view key, std::string_view fallback = "");

/// The members that both tracks read. The candidate is as the model gave it.
Phase2Finding read(const Phase2Turn& turn, const Json& reply);

/// Appends the reply's summary of its move to the stored argument trail, else the first sentence of the analysis.
void extend_trail(const Phase2Turn& turn, const Json& reply, std::string_view analysis);

/// The candidate; empty when it is a placeholder or too short to be a principle.
std::string real_candidate(std::string_view candidate);

void print_move(const Phase2Finding& finding);

/// Whether a model's words are enough to show as the turn's reply.
bool is_speakable(std::string_view voice_response);

/// A reply made without a model: the premise that the move is about, else the analysis, else a fixed question.
std::string plain_voice(const Phase2Finding& finding);

/// What a reply made without the voice's call stands in for, to be said as one.
inline constexpr std::string_view VOICE = "reply in the dialogue's voice";

/// Prints the failure and makes a finding, with its reply and no candidate, of what broken JSON text still shows. Of
/// `so_far` only the provisional note is kept.
Phase2Finding salvage(const Phase2Turn& turn, const Json& raw_output, const Phase2Finding& so_far,
                      std::string_view failure);

}  // namespace orrivane::analyst_reply
