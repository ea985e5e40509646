#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"

/// A first walk through the eight Boughs that needs no model. For each, the person names a Branch and then a Leaf
/// under it, or skips. The progress is kept in the `tutorial_` keys of the dialogue state.
namespace orrivane {

struct TutorialReply {
  std::string response;
  int nodes_written = 0;  ///< In this turn.
  bool tutorial_complete = false;
};

/// Puts the walk at its beginning.
void start_tutorial(Json& dialogue_state, bool demo_mode);
std::string get_tutorial_opening();

/// One answer. `contributor_tag` is empty on the individual track, and in demo mode nothing is written. When a write
/// fails this throws GraphError, and the same question stands.
TutorialReply run_tutorial_turn(std::string_view input, Json& dialogue_state, KuzuDriver& driver,
                                std::string_view contributor_tag, bool demo_mode);

}  // namespace orrivane
