/*
 * Checks two ways of running work on threads: `for_each_index`, which spreads indices over a
 * bounded number of threads, and `InTurn`, which runs pieces one after another beside the caller.
 * Counters and promises show how the work overlapped, and a thrown error shows what still runs
 * after it.
 */
#include "support/parallel.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(Parallel, RunsEveryIndexOnceOnNoMoreThreadsThanAskedAndThrowsTheFailureAfterTheRest) {
  std::vector<std::atomic<int>> runs(50);
  std::atomic<int> at_once = 0;
  std::atomic<int> most_at_once = 0;
  EXPECT_THROW(parallel::for_each_index(runs.size(), 3,
                                        [&](std::size_t index) {
                                          const int now = ++at_once;
                                          for (int most = most_at_once; now > most;) {
                                            // A failed exchange loads the current maximum into
                                            // `most`; after a successful one the next round does
                                            // so. The loop ends once `most` is no longer below
                                            // `now`.
                                            most_at_once.compare_exchange_weak(most, now);
                                          }
                                          ++runs[index];
                                          std::this_thread::yield();
                                          --at_once;
                                          // Thrown after the counters are settled, so index 7
                                          // counts as run and no longer as running. The other 49
                                          // must still run before the caller sees the error.
                                          if (index == 7) throw std::runtime_error("index 7");
                                        }),
               std::runtime_error);
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count, 1);
  EXPECT_LE(most_at_once, 3);
  parallel::for_each_index(0, 4, [](std::size_t) { FAIL() << "nothing to run"; });
}

TEST(Parallel, InTurnRunsEachPieceBesideTheCallerAfterTheOneBeforeItAndDropsTheRestAfterAFailure) {
  parallel::Threads threads;
  std::promise<void> caller_went_on;
  // A plain string is enough: the pieces never overlap, and the test reads it only after they were
  // waited for.
  std::string made;
  {
    parallel::InTurn pieces(threads);
    pieces.then([&] {
      // If `then` ran its piece on the calling thread, this would wait forever for a promise that
      // the caller sets further down.
      caller_went_on.get_future().wait();
      made += "a";
    });
    pieces.then([&] { made += "b"; });
    // The first piece waits for this, so the caller was not held up by it.
    caller_went_on.set_value();
    pieces.then([&] { made += "c"; });
    pieces.wait();
    EXPECT_EQ(made, "abc");
    pieces.then([&] { made += "d"; });
    // Dropped before it is waited for, it still waits for its pieces.
  }
  EXPECT_EQ(made, "abcd");

  parallel::InTurn failing(threads);
  failing.then([&] { throw std::runtime_error("the first piece"); });
  failing.then([&] { made += "e"; });
  EXPECT_THROW(failing.wait(), std::runtime_error);
  failing.then([&] { made += "f"; });
  // The failure stays: a piece added after it is dropped as well, and each wait throws again.
  EXPECT_THROW(failing.wait(), std::runtime_error);
  EXPECT_EQ(made, "abcd");
}

}  // namespace
}  // namespace orrivane
