#pragma once

#include "api/http/model.h"
#include "physics/impact.h"
#include "session/session.h"

namespace orrivane {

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
               (std::optional<std::string>, argument_audit, std::nullopt));

/// The text, and where the dialogue stands.
TurnResponse plain_response(const OrrivaneSession& session, std::string_view text);

/// The same with the organisation's flags. `org_phase3_ready` is told only once.
TurnResponse _make_turn_response(OrrivaneSession& session, std::string_view text);

/// Adds both lines to the session's conversation.
void record_exchange(OrrivaneSession& session, std::string_view input, std::string_view reply);

}  // namespace orrivane
