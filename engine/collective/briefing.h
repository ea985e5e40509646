#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The short conversation in which a group's situation is learnt before its ends are proposed: what is decided and by
/// when, the hard limits, and each person's stake. The caller keeps the transcript and the count of turns.
namespace orrivane {

/// From this turn on, the engine closes the conversation and asks the person to type 'ready'.
inline constexpr int PROJECT_BRIEFING_FORCE_ADVANCE_TURN = 5;

struct BriefingTurn {
  std::string context;     ///< The transcript so far; empty on the opening turn.
  std::string user_input;  ///< What the person just said; may be empty.
  std::string existing_ends_text;
  int turn_count = 0;
  std::vector<std::string> participant_names;
  std::string existing_brief;  ///< A stored brief being reopened.
};

/// The engine's next utterance, trimmed. The empty text when the model call failed or was refused.
std::string run_project_briefing_turn(const BriefingTurn& turn);

/// The structured brief of four labelled sections, merged with `existing_brief` when there is one. The empty text when
/// the model call failed or was refused.
std::string finalize_project_brief(std::string_view elicitation_dialogue,
                                   const std::vector<std::string>& participant_names = {},
                                   std::string_view existing_brief = "");

}  // namespace orrivane
