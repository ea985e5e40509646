#pragma once

#include <thread>
#include <vector>

namespace orrivane {

/// What the service does besides answering requests, from before the first one until after the last.
class Lifespan {
 public:
  /// Deletes the demo graphs of earlier runs and starts the two periodic passes below.
  Lifespan();

  /// Stops the passes and checkpoints every graph.
  void shut_down();

 private:
  std::vector<std::jthread> loops_;
};

/// Every half hour: removes the idle sessions, and the demo graphs that were theirs.
void expire_idle_sessions();
/// Every five minutes.
void checkpoint_all_graphs();

}  // namespace orrivane
