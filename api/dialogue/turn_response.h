#pragma once

#include "api/http/model.h"
#include "physics/impact.h"
#include "session/session.h"

namespace orrivane {

/// What came of a turn, for a page to tell from this field alone: its result (`done`); no result, because the model
/// call failed (`failed`), because the reply that came could not be read (`unread`), or because nobody pays for the
/// call or the request was turned down (`refused`). A turn that did not come to its result keeps nothing of the line,
/// unless `stood_in`: a fixed text, which says so, then stands in for the model's reply that `outcome` tells of, and
/// the dialogue goes on with it.
enum class TurnOutcome { DONE, FAILED, UNREAD, REFUSED };
constexpr auto names_of(TurnOutcome) { return std::array{"done", "failed", "unread", "refused"}; }

/// On the organisation track `ie_score` carries the rights test's distance.
ORRIVANE_MODEL(TurnResponse,
               (std::string, session_id),
               (std::string, response),
               (std::int64_t, phase),
               (std::int64_t, depth),
               (bool, affirmed),
               (std::optional<std::string>, verdict, std::nullopt),
               (std::optional<std::string>, verdict_label, std::nullopt),
               (std::optional<double>, ie_score, std::nullopt),
               (bool, briefing_active, false),
               (bool, org_phase3_ready, false),
               (std::optional<ImpactList>, impact_list, std::nullopt),
               (std::optional<std::string>, reconciliation_note, std::nullopt),
               (bool, malformed_maxim, false),
               (std::optional<std::string>, malformed_reason, std::nullopt),
               (std::optional<std::string>, ledger_draft, std::nullopt),
               (std::optional<std::string>, argument_audit, std::nullopt),
               (TurnOutcome, outcome, TurnOutcome::DONE),
               (bool, stood_in, false));

/// The text, and where the dialogue stands.
TurnResponse plain_response(const OrrivaneSession& session, std::string_view text);

/// The same with the organisation's flags. `org_phase3_ready` is told only once.
TurnResponse _make_turn_response(OrrivaneSession& session, std::string_view text);

/// A turn that came to no result, told by `text`, with the conversation as it was: `outcome` is never DONE.
TurnResponse unanswered_turn(OrrivaneSession& session, std::string_view text, TurnOutcome outcome);

/// The outcome of a turn whose model call gave nothing: REFUSED when the request may make no model call, else FAILED.
TurnOutcome unanswered_outcome();

/// Adds both lines to the session's conversation.
void record_exchange(OrrivaneSession& session, std::string_view input, std::string_view reply);

}  // namespace orrivane
