/*
 * Serves the guided walk over two POST routes, one that puts the walk at its beginning and one
 * that takes an answer. Both handlers look the session up by its id and work on its
 * `dialogue_state` in place, so a turn carries on from whatever the call before it left there.
 */
#include "api/tutorial/routes.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/who_pays.h"
#include "api/tutorial/tutorial.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(TutorialStartRequest,
               (std::string, session_id),
               (bool, demo_mode, false));

ORRIVANE_MODEL(TutorialTurnRequest,
               (std::string, session_id),
               (std::string, input),
               (bool, demo_mode, false));

ORRIVANE_MODEL(TutorialTurnResponse,
               (std::string, session_id),
               (std::string, response),
               (int, nodes_written, 0),
               (bool, tutorial_complete, false),
               (std::int64_t, bough_idx, 0));

TutorialTurnResponse tutorial_start(const TutorialStartRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  start_tutorial(session->dialogue_state, request.demo_mode);
  return {.session_id = session->session_id, .response = get_tutorial_opening()};
}

TutorialTurnResponse tutorial_turn(const TutorialTurnRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  Json& state = session->dialogue_state;
  // The demo flag is taken from the request or from the state, so a walk started as a
  // demonstration stays one even when a later turn omits `demo_mode`.
  const TutorialReply reply = run_tutorial_turn(text::strip(request.input), state, *driver_of(*session),
                                                is_organisation(*session) ? session->contributor_tag : "",
                                                request.demo_mode || json::truthy(state, "tutorial_demo_mode"));
  // The index is read after the turn has changed `state`, so it belongs to the question in
  // `response`.
  return {.session_id = session->session_id,
          .response = reply.response,
          .nodes_written = reply.nodes_written,
          .tutorial_complete = reply.tutorial_complete,
          .bough_idx = json::integer(state, "tutorial_bough_idx")};
}

}  // namespace

http::Routes tutorial_routes() {
  return {
      {"POST", "/tutorial/start", tutorial_start},
      {"POST", "/tutorial/turn", tutorial_turn},
  };
}

}  // namespace orrivane
