#pragma once

#include "api/dialogue/turn_response.h"

namespace orrivane {

/// One turn of the web dialogue. The caller holds the session and has stripped the input. A model's failure is
/// answered in the reply; a graph that can't be opened throws GraphError.
TurnResponse _process_turn(OrrivaneSession& session, std::string_view user_input);

}  // namespace orrivane
