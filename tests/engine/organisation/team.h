/*
 * Seeds a small three-member graph for each test and gives the tests its driver, a scripted
 * provider and a way to run two calls at the same time.
 */
#pragma once

#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane::test {

/// The shared graph of a clinic with three members. Everything that Bo does depends on Care.
class Team : public testing::Test {
 protected:
  Team() {
    graph.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8,
               {{"contributor", "ann"}, {"desc_text", "Who works when"}});
    graph.leaf("visits", "Home visits", "BOUGH_CARE", 0.9, {{"contributor", "bo"}, {"desc_text", ""}});
    graph.leaf("training", "Train nurses", "BOUGH_MASTERY", 0.6, {{"contributor", "cy"}, {"desc_text", "Evenings"}});
    graph.edge("training", "FURTHERS", "BOUGH_CARE", {{"weight", 0.2}});
  }

  // Returns only once both calls have finished, since each jthread joins in its destructor. An
  // exception that leaves either function ends the process.
  static void at_once(const std::function<void()>& one, const std::function<void()>& other) {
    const std::jthread first(one);
    const std::jthread second(other);
  }

  Graph graph{"clinic"};
  // Bound to the graph above, so it must stay declared after it.
  KuzuDriver& driver = graph.driver();
  ScriptedProvider provider;
};

}  // namespace orrivane::test
