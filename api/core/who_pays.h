#pragma once

#include <string>
#include <string_view>

#include "api/core/owner_keys.h"
#include "api/http/message.h"
#include "session/manager.h"

/// Every request starts with no right to call a model. These grant one, for the current request only, and never on
/// the word of its body.
namespace orrivane {

/// How a handler gets its session: found, held for this request, and with its payer settled. Throws an http::Error
/// with status 404, and DeletedGroupError for a session left on a group that was deleted, which has nothing left to
/// read or write. It doesn't count as activity.
HeldSession _session_or_404(const std::string& session_id);

/// The same for a request by which the person acts in the session, which counts as activity and so keeps it open.
HeldSession session_in_use(const std::string& session_id);

/// The owner's key pays, else the operator in operator mode, else for a demo the demo allowance, else nobody. The
/// owner's file is read once per session.
void _apply_session_api_key(OrrivaneSession& session);

/// The same for a request that only names a session, and doesn't hold it. An unknown id grants nothing.
void _authorize_by_session_id(const std::string& session_id);

/// For a member's request without a session.
void _authorize_by_contributor(std::string_view tag);

/// For a visitor's request without a session: an allowance per client address.
void _authorize_demo_request(const http::Request& request);

/// Whether a demo session would have a key to pay for its calls: on one person's installation a key saved on it,
/// elsewhere the operator's own. The demo allowance alone pays for nothing.
bool demo_can_run();

/// This key pays, with its choice of models.
void authorize_with_key(const OwnerKey& key);

}  // namespace orrivane
