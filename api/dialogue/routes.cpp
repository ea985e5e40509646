/*
 * Serves POST /dialogue/turn: finds the session by its id, strips the typed line and hands both to
 * _process_turn, whose response goes back to the page.
 */
#include "api/dialogue/routes.h"

#include "api/core/who_pays.h"
#include "api/dialogue/turn.h"
#include "support/text.h"

namespace orrivane {

namespace {

ORRIVANE_MODEL(TurnRequest,
               (std::string, session_id),
               (std::string, input));

TurnResponse dialogue_turn(const TurnRequest& request) {
  return _process_turn(*_session_or_404(request.session_id), text::strip(request.input));
}

}  // namespace

http::Routes dialogue_routes() { return {{"POST", "/dialogue/turn", dialogue_turn}}; }

}  // namespace orrivane
