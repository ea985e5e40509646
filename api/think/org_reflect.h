#pragma once

#include <string_view>

#include "api/think/think.h"
#include "session/session.h"

/// Org Reflect: one member of an organisation talks about what their role commits them to, and closing the
/// conversation proposes Branches for their own section of the graph. It lives in the session only: nothing is
/// resumed or archived. Rewording and committing the proposals is as in Think.
namespace orrivane {

/// Every start is fresh.
ThinkTurnResponse org_think_start(OrrivaneSession& session);
ThinkTurnResponse org_think_turn(OrrivaneSession& session, std::string_view input);
/// Proposes Branches from the whole conversation, reading only the member's own.
ThinkTurnResponse org_think_close(OrrivaneSession& session);
ThinkTurnResponse org_think_refine(OrrivaneSession& session, std::string_view request);
ThinkTurnResponse org_think_review(OrrivaneSession& session);

}  // namespace orrivane
