/*
 * Declares command handlers that share one signature, so a caller can dispatch to them alike by
 * the typed word. They return nothing, so a handler's result has to reach the caller through the
 * conversation, which is passed by mutable reference, or through another side effect. The argument
 * is read-only, and a handler that needs none still takes it.
 */
#pragma once

#include <string>

#include "terminal/conversation.h"

/// The commands that show or change the graph. `argument` is what follows the word, stripped.
namespace orrivane {

void registry_command(Conversation& conversation, const std::string& argument);
void report_command(Conversation& conversation, const std::string& argument);
void tensions_command(Conversation& conversation, const std::string& argument);
void myends_command(Conversation& conversation, const std::string& argument);
void graph_command(Conversation& conversation, const std::string& argument);
void suggest_command(Conversation& conversation, const std::string& argument);
void complete_command(Conversation& conversation, const std::string& argument);
void candidates_command(Conversation& conversation, const std::string& argument);
void sync_command(Conversation& conversation, const std::string& argument);
void geometry_command(Conversation& conversation, const std::string& argument);
void assess_command(Conversation& conversation, const std::string& argument);
void context_command(Conversation& conversation, const std::string& argument);

}  // namespace orrivane
