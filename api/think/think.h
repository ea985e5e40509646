#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dialogue/turn_response.h"
#include "api/explorer/explorer.h"
#include "api/http/model.h"
#include "engine/graph_building/candidate.h"
#include "engine/graph_building/transcript.h"
#include "session/session.h"

/// Think: the Build tab's free conversation with the philosopher, with the person's graph as background. It lives in
/// the session and is mirrored after every change into the live transcript beside the graph, so that one never
/// closed is resumed by the next session. Closing proposes Branches, which the person rewords and commits.
///
/// Each step takes the session that its request holds. A model that fails never fails a step: the reply says so, or
/// falls back to a fixed text. A graph or side file that can't be opened or written throws.
namespace orrivane {

enum class ThinkPhase { THINK, REVIEW, DONE };
constexpr auto names_of(ThinkPhase) { return std::array{"THINK", "REVIEW", "DONE"}; }

struct GraphNodeBranch {
  std::string name;
  std::string bough_label;
};
ORRIVANE_TO_JSON(GraphNodeBranch, name, bough_label)

/// For the Build tab's picture of the graph.
struct GraphNodes {
  std::vector<GraphNodeBranch> branches;
  std::vector<std::string> leaves;
};
ORRIVANE_TO_JSON(GraphNodes, branches, leaves)

/// `closed` when the turn found its conversation closed, in another tab or since a reload, and so sent nothing.
ORRIVANE_MODEL(ThinkTurnResponse,
               (std::string, session_id),
               (std::string, response),
               (ThinkPhase, phase),
               (std::optional<std::vector<E2Candidate>>, proposals, std::nullopt),
               (int, nodes_written, 0),
               (std::vector<BranchDetail>, branch_details, std::vector<BranchDetail>()),
               (bool, resumed, false),
               (Transcript, history, Transcript()),
               (std::optional<Json>, routing_suggestion, std::nullopt),
               (std::optional<GraphNodes>, graph_nodes, std::nullopt),
               (TurnOutcome, outcome, TurnOutcome::DONE),
               (bool, closed, false));

/// `told`, for a turn that found no conversation open, having sent nothing: `closed`, and `outcome` "refused".
ThinkTurnResponse not_open(ThinkTurnResponse told);

/// Opens a conversation, or resumes the one left open unless `reset`, which archives it first.
ThinkTurnResponse think_start(OrrivaneSession& session, bool reset);

/// Reopens an archived conversation in place of the live one, which is archived first unless it is that archive's,
/// untouched since it was reopened. Throws an http::Error with status 404, having changed nothing, when the archive
/// can't be read. Its next close rewrites that archive, and offers again only what the last close didn't mine.
ThinkTurnResponse think_continue(OrrivaneSession& session, std::string_view filename);

/// One message and the philosopher's reply; also answers a pending offer to test a maxim, and questions about the app.
ThinkTurnResponse think_turn(OrrivaneSession& session, std::string_view input);

/// Proposes Branches from the turns since the conversation was last reviewed, and archives it; a review that could not
/// be made leaves it live, to be closed again.
ThinkTurnResponse think_close(OrrivaneSession& session);

/// Rewords the proposals as the person asks; the graph is not touched.
ThinkTurnResponse think_refine(OrrivaneSession& session, std::string_view request);

/// Writes the proposals as Branches and ends the conversation. Throws an http::Error with status 423 while an
/// organisation's graph is locked, having changed nothing.
ThinkTurnResponse think_review(OrrivaneSession& session);

}  // namespace orrivane
