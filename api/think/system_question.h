#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/graph_building/transcript.h"

/// Questions about the application itself, asked in the middle of a Think conversation and answered there from the
/// guide. Each makes one model call and never throws for the model.
namespace orrivane {

/// The system guide beside the program, read anew at every call so that a changed guide is used at once; never throws:
/// a guide that can't be read is "(System guide unavailable.)".
std::string guide_text();

/// Whether the latest message asks about the app as software: only a yes of the classifier, true or "true", says so;
/// false on any failure. `prior_history` ends before it.
bool _detect_system_question(std::string_view user_input, const Transcript& prior_history);

/// What the person is told when the model gave no answer from the guide. It is no answer, so it is not kept.
inline constexpr std::string_view HELP_FALLBACK =
    "I'm not sure how to answer that here — you can also ask in the Nerova tab, which has the full system guide.";

/// The answer from the guide, ending on a cue that hands the conversation back; nothing when the model gave none. An
/// empty `user_input` (a bare "/help") gets a short check-in instead of a briefing.
std::optional<std::string> _answer_system_question_in_think(std::string_view user_input, const Transcript& history);

}  // namespace orrivane
