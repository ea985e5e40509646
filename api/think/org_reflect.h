#pragma once

#include <string_view>

#include "api/think/think.h"
#include "session/session.h"

/// Org Reflect: one member of an organisation talks about what their role commits them to, and closing the
/// conversation proposes Branches for their own section of the graph. Rewording and committing the proposals is as in
/// Think. Nothing is archived, and a start never resumes; but each member's transcript is kept beside the graph until
/// its proposals are committed, so that a session that expires mid-conversation loses nothing: the member's next
/// session takes it up.
namespace orrivane {

/// The member's kept transcript: the file names them by a digest of their `person_stem`, one for every spelling of the
/// tag; one kept before under a digest of the tag as it stands is found while the stem has none.
Path _org_reflect_sidecar_path(std::string_view active_db, std::string_view contributor_tag);
/// Gives a session that is just opened the member's conversation as it was kept, open again; nothing when none is.
void restore_org_reflect(OrrivaneSession& session);

/// Every start is fresh.
ThinkTurnResponse org_think_start(OrrivaneSession& session);
ThinkTurnResponse org_think_turn(OrrivaneSession& session, std::string_view input);
/// Proposes Branches from the whole conversation, reading only the member's own.
ThinkTurnResponse org_think_close(OrrivaneSession& session);
ThinkTurnResponse org_think_refine(OrrivaneSession& session, std::string_view request);
ThinkTurnResponse org_think_review(OrrivaneSession& session);

}  // namespace orrivane
