#pragma once

#include "graph_store/driver.h"
#include "session/session.h"

namespace orrivane {

/// Ends that parties seem to hold and have not declared. They wait in `pending_attributed_ends`, and only those that
/// the member then selects are written.

/// The member in whose name an account is given or an end attributed.
std::string proposer_of(const OrrivaneSession& session);

/// Runs the completeness audit on the session's case, and leaves what it finds waiting. Throws when the model fails.
void suggest_missing_ends(OrrivaneSession& session, KuzuDriver& driver);

/// The waiting ends, numbered, between `head` and the question of which to add.
std::string list_suggested_ends(const OrrivaneSession& session, std::string_view head);

}  // namespace orrivane
