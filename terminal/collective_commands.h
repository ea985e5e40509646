#pragma once

#include <string>

#include "terminal/conversation.h"

/// The commands of a group's collective decision, kept in "~/.qrv-kg/projects/" + the project's name + ".db".
namespace orrivane {

/// Has a group's options rated against each member's graph and shows the trade-offs; a named project keeps the
/// results, one ratification and one contestation. On the individual track only.
void collective_command(Conversation& conversation, const std::string& argument);

/// Shows where a project stands, computing and keeping the rights verdict of a contested option the first time.
void project_command(Conversation& conversation, const std::string& argument);

}  // namespace orrivane
