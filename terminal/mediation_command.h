#pragma once

#include <string>

#include "terminal/conversation.h"

namespace orrivane {

/// Mediates between two of the organisation's contributors, or takes up a mediation that awaits this one. On the
/// organisation track only.
void mediate_command(Conversation& conversation, const std::string& argument);

/// How many terminal mediations await the contributor, said once at start-up; nothing when none do or the graph
/// can't say.
void announce_pending_mediations(KuzuDriver& driver, std::string_view contributor_tag);

}  // namespace orrivane
