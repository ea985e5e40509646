#pragma once

#include <gtest/gtest.h>

#include "engine/moral_test/reflexes.h"
#include "terminal/loop.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane::test {

/// The terminal's loop on the fake console, without the program around it.
class InProcessTerminal : public testing::Test {
 protected:
  /// One whole conversation, and what it printed. On the organisation track the speaker is "ann".
  std::string converse(std::vector<std::string> lines, Track track = Track::INDIVIDUAL) {
    lines.emplace_back("/QUIT");
    sandbox().console.type(lines);
    chat_with_orrivane_engine(graph.driver(), get_manifold_map(graph.driver()), track,
                              track == Track::ORGANIZATION ? "ann" : "");
    return sandbox().console.take_output();
  }

  ScriptedProvider provider;
  Graph graph;
};

}  // namespace orrivane::test
