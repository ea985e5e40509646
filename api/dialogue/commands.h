#pragma once

#include "api/dialogue/turn_response.h"

namespace orrivane {

/// Runs one line that begins with "/". The caller holds the session. A command's failure is told in the reply; a graph
/// that can't be opened throws GraphError. With `skip_lsd_confirm`, "/test" takes the maxim just as it is worded.
TurnResponse _process_command(OrrivaneSession& session, std::string_view raw_input, bool skip_lsd_confirm = false);

/// One search that neither uses the person's graph nor asks whether it may.
TurnResponse search_without_graph(OrrivaneSession& session, std::string_view query);

}  // namespace orrivane
