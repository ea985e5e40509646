#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/dialogue/turn_response.h"
#include "api/http/model.h"
#include "physics/impact.h"
#include "session/session.h"

/// One turn of the guide chat, in which the engine speaks as the system's guide: it explains the system from the guide
/// beside the program and reasons from the person's graph. The client holds the conversation and sends what it shows;
/// the live thread beside the graph is only a record of it, kept unless the person switched recording off.
namespace orrivane {

/// "user" is the person; any other role, or none, the guide.
ORRIVANE_MODEL(ChatMessage,
               (std::optional<std::string>, role, std::nullopt),
               (std::optional<std::string>, content, std::nullopt));

ORRIVANE_MODEL(ChatTurnRequest,
               (std::string, session_id),
               (std::string, input),
               (std::vector<ChatMessage>, history, std::vector<ChatMessage>()));

ORRIVANE_MODEL(ChatTurnResponse,
               (std::string, response),
               (std::optional<std::string>, action_taken, std::nullopt),
               (std::optional<std::string>, verdict, std::nullopt),
               (std::optional<std::string>, verdict_label, std::nullopt),
               (std::optional<double>, ie_score, std::nullopt),
               (std::optional<ImpactList>, impact_list, std::nullopt),
               (std::optional<std::string>, reconciliation_note, std::nullopt),
               (std::optional<std::string>, ledger_draft, std::nullopt),
               (std::optional<std::string>, written, std::nullopt),
               (TurnOutcome, outcome, TurnOutcome::DONE));

/// An empty input with no history opens a conversation. At most two model calls: the tool loop, and a plain call
/// when that gives nothing. None where the line answers the action that the last reply only offered with a yes, which
/// runs that action as it was offered, or with a no or a cancel, which lets it go; any other line lets it go too, and
/// the answer says so. Without any reply, or with one that holds no prose (a record, bare markup: unread), the answer
/// says so, `outcome` tells which, and nothing is recorded. Every answer tells in
/// `written` what the turn wrote to the person's graph, or that it wrote nothing: what the reply's words claim
/// decides nothing.
ChatTurnResponse chat_turn(OrrivaneSession& session, const ChatTurnRequest& request);

}  // namespace orrivane
