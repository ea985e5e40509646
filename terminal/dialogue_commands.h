#pragma once

#include <string>

#include "terminal/conversation.h"

/// The commands that open, sum up or explain a dialogue. `argument` is what follows the word, stripped.
namespace orrivane {

void start_command(Conversation& conversation, const std::string& argument);
void propose_command(Conversation& conversation, const std::string& argument);
void summary_command(Conversation& conversation, const std::string& argument);
void premises_command(Conversation& conversation, const std::string& argument);
void help_command(Conversation& conversation, const std::string& argument);

}  // namespace orrivane
