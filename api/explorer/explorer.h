#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dialogue/turn_response.h"
#include "api/http/model.h"
#include "engine/graph_building/candidate.h"
#include "session/session.h"

/// First a narrative (E1), then a review of the candidate Branches distilled from it (E2), then one write. All of its
/// state is in the session. A failing model never fails a turn: a question that the model didn't give is asked only at
/// the start, and a later turn without a reply keeps nothing. A graph that can't be opened throws.
namespace orrivane {

/// What the close of the narrative answers when the model drew no Branches out of it: the narrative then stays open.
inline constexpr std::string_view DISTILLATION_UNANSWERED =
    "No reply came from the model just now, so no Branches were drawn from the conversation. It is all kept: send "
    "ready to try again, or check your key in Settings.";

/// The same when a reply came but held no list of Branches that could be read.
inline constexpr std::string_view DISTILLATION_UNREADABLE =
    "The model replied, but its reply could not be read as a list of Branches, so none were drawn from the "
    "conversation. It is all kept: send ready to try again.";

enum class ExplorePhase { E1, E2, DONE };
constexpr auto names_of(ExplorePhase) { return std::array{"E1", "E2", "DONE"}; }

struct BranchDetail {
  std::string branch_id;
  std::string name;
  std::string bough;
};
ORRIVANE_TO_JSON(BranchDetail, branch_id, name, bough)

ORRIVANE_MODEL(ExploreTurnResponse,
               (std::string, session_id),
               (std::string, response),
               (ExplorePhase, explore_phase),
               (std::optional<E2Candidate>, e2_candidate, std::nullopt),
               (std::size_t, e2_idx, 0),
               (std::size_t, e2_total, 0),
               (int, nodes_written, 0),
               (std::vector<BranchDetail>, branch_details, std::vector<BranchDetail>()),
               (TurnOutcome, outcome, TurnOutcome::DONE));

/// Starts over, whatever was under way. `depth_level` is 1 for quick, 2 for standard and 3 for deep.
ExploreTurnResponse _start_explorer(OrrivaneSession& session, int depth_level = 2);

ExploreTurnResponse _process_explore_turn(OrrivaneSession& session, std::string_view user_input);

/// The reply to a turn that nobody paid for: the reason, in the phase that the explorer stands in.
ExploreTurnResponse explorer_refusal(const OrrivaneSession& session, std::string reason);

}  // namespace orrivane
