#pragma once

#include "api/core/session_track.h"
#include "api/dialogue/turn_response.h"
#include "graph_store/driver.h"

namespace orrivane {

/// The gates of `_process_turn`. Private to this folder.

struct WebTurn {
  OrrivaneSession& session;
  Json& state;  ///< A new key moves its members, so keep no reference to one.
  std::string input;

  // Filled as the turn passes the gates.
  std::shared_ptr<KuzuDriver> driver;
  std::string full_context;  ///< Without this turn's input.
  std::string context_block;

  Track track() const { return track_of(session); }
  std::int64_t phase() const { return json::integer(state, "current_phase"); }
  const Json& stored() const { return json::at(state, "stored_data"); }

  /// Records the exchange, and gives the reply.
  TurnResponse close(std::string_view reply) const {
    record_exchange(session, input, reply);
    return _make_turn_response(session, reply);
  }
};

/// Nothing passes the turn on to the next gate.
using GateReply = std::optional<TurnResponse>;

// Answers to what an earlier turn asked.
GateReply answer_reconstruction(WebTurn& turn);
GateReply answer_search_consent(WebTurn& turn);
GateReply answer_graph_offer(WebTurn& turn);
GateReply answer_with_alternative(WebTurn& turn);
GateReply answer_suggested_ends(WebTurn& turn);

/// Holds an organisation's dialogue back until its graph is ready and the member has given their account.
GateReply brief_the_case(WebTurn& turn);

TurnResponse run_phase_1(WebTurn& turn);
TurnResponse run_phase_2(WebTurn& turn);
TurnResponse run_phase_3(WebTurn& turn);

}  // namespace orrivane
