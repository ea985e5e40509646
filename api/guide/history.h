#pragma once

#include <string_view>

#include "engine/graph_building/transcript.h"
#include "session/session.h"

/// The guide chat's live thread and its archives, as the Nerova tab works on them.
namespace orrivane {

/// Archives the live thread, back into the archive that it continues while it still begins with the thread that was
/// continued, and deletes it.
void close_chat_thread(OrrivaneSession& session);

/// Closes the live thread and makes the archived one live in its place, to be archived back into the same file.
/// Throws an http::Error with status 404, having changed nothing, when there is no such archive.
Transcript continue_chat_archive(OrrivaneSession& session, std::string_view filename);

}  // namespace orrivane
