/*
 * A SIGINT handler sets one atomic flag, which other code polls.
 */
#include "support/interrupt.h"

#include <atomic>
#include <csignal>

namespace orrivane {
namespace {

std::atomic<bool> pending = false;

}  // namespace

void unwind_on_interrupt() {
  std::signal(SIGINT, [](int) { pending = true; });
}

bool interrupt_pending() { return pending; }

void throw_if_interrupted() {
  // Reads and clears in one step, so two threads can't both throw for one signal.
  if (pending.exchange(false)) throw Interrupted{};
}

}  // namespace orrivane
