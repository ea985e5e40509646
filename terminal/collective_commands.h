#pragma once

#include <string>

#include "terminal/conversation.h"

/// The commands of a group's collective decision, kept in "~/.qrv-kg/projects/" + the project's name + ".db".
namespace orrivane {

/// Shows where a project stands, computing and keeping the rights verdict of a contested option the first time.
void project_command(Conversation& conversation, const std::string& argument);

}  // namespace orrivane
