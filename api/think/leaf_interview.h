#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/dialogue/turn_response.h"
#include "api/http/model.h"
#include "graph_store/walkers.h"
#include "session/session.h"

/// The leaf interview: for each Branch that nothing furthers yet, or each that a review has just written, what the
/// person actually does for it, written as Leaves. One question a turn; its place lives in the session.
namespace orrivane {

ORRIVANE_MODEL(LeafInterviewResponse,
               (std::string, session_id),
               (std::string, response),
               (bool, done, false),
               (int, leaves_written, 0),
               (std::string, current_branch, ""),
               (TurnOutcome, outcome, TurnOutcome::DONE));

/// The Branches without a Leaf, narrowed to `branch_ids` unless none of those is among them. Never throws.
std::vector<SparseBranch> _get_sparse_branches(KuzuDriver& driver, const std::vector<std::string>& branch_ids = {});

/// Asks about the first Branch: those that a review queued, else the ones without Leaves.
LeafInterviewResponse leaf_interview_start(OrrivaneSession& session, const std::vector<std::string>& branch_ids);

/// Writes the Leaves that the answer names, and asks about the next Branch. A turn whose call failed, was refused or
/// came back unread keeps nothing, leaves its question standing and says so in `outcome`. Throws an http::Error with
/// status 423 while an organisation's graph is locked, having changed nothing.
LeafInterviewResponse leaf_interview_turn(OrrivaneSession& session, std::string_view input, bool force_exit);

}  // namespace orrivane
