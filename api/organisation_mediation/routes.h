#pragma once

#include "api/http/route.h"

/// What a team does on a session's graph: ratify a law and decide what becomes of each Leaf it constrains, deliberate
/// over a problem up to a cutoff that locks the graph until an option is assessed, and talk the assessed options over
/// with a counsellor. These routes serve a session of either track, on whatever graph it is bound to; the cascade under
/// way, the assessed options and the counsellor's dialogue live in the session's dialogue state, and each request holds
/// its session, so each change is whole. And two parties settle a conflict with a mediator, on the organisation's
/// graph and without a session: each request names its party by tag, which also decides who pays. Or each keeps a copy
/// in a graph of its own and hands it to the other as a sealed checkpoint.
namespace orrivane {

http::Routes organisation_mediation_routes();

/// The ratified law and its cascade.
http::Routes law_routes();
/// Deliberation contexts and the write gate.
http::Routes context_routes();
/// The team's assessed options and the counsellor.
http::Routes team_decide_routes();
/// A web mediation between two parties, on the organisation's graph: its invitation, intake, dialogue, phases and
/// ratification, and its page.
http::Routes mediation_routes();
/// The same mediation on the copy that the requesting party keeps in its own graph.
http::Routes async_mediation_routes();
/// Handing such a copy to the other party: sealed as a checkpoint, and adopted whole.
http::Routes checkpoint_routes();

}  // namespace orrivane
