/*
 * Puts the Explorer's conversation behind two POST routes, one that opens it and one that carries
 * each later turn. Both look the session up by the request's id and hand it to the functions in
 * explorer.h, which keep their state there.
 */
#include "api/explorer/routes.h"

#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/explorer/explorer.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The default matches that of _start_explorer, so the two need to change together.
ORRIVANE_MODEL(ExploreStartRequest,
               (std::string, session_id),
               (int, depth_level, 2));

ORRIVANE_MODEL(ExploreTurnRequest,
               (std::string, session_id),
               (std::string, input),
               (std::optional<double>, hours, std::nullopt));

constexpr auto ABOUT_START = "Start the Socratic Explorer. Returns the opening question from the Explorer.";
constexpr auto ABOUT_TURN =
    "Send one turn to the Socratic Explorer (E1 or E2).\n"
    "E1 commands:  'done' (exit without saving), 'ready' (trigger E1→E2)\n"
    "E2 commands:  'y'/'yes'/'approve', 'skip', 'done', 'approve all', or free text (refinement)";

ExploreTurnResponse explore_start(const ExploreStartRequest& request) {
  return _start_explorer(*_session_or_404(request.session_id), request.depth_level);
}

// The session is held in a named local because both lambdas capture it by reference: one runs the
// turn, the other words a refusal from the same session. Input is stripped first, so " ready "
// arrives as "ready".
ExploreTurnResponse explore_turn(const ExploreTurnRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  return turn_or_refusal(
      *session, [&] { return _process_explore_turn(*session, text::strip(request.input)); },
      [&](std::string reason) { return explorer_refusal(*session, std::move(reason)); });
}

}  // namespace

http::Routes explorer_routes() {
  return {
      {"POST", "/explore/start", explore_start, http::Route::DESCRIBED, ABOUT_START},
      {"POST", "/explore/turn", explore_turn, http::Route::DESCRIBED, ABOUT_TURN},
  };
}

}  // namespace orrivane
