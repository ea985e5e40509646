/*
 * Warms up the embedding engine and clears leftover demo copies on construction, then keeps two
 * background threads going until `shut_down`. One thread expires idle sessions and the other
 * checkpoints the open graphs; both spend their time waiting in `every`. The passes and the
 * shutdown reach the graphs through snapshots of `_drivers`.
 */
#include "api/core/lifespan.h"

#include <condition_variable>

#include "api/core/demo_copies.h"
#include "api/core/graphs.h"
#include "embedding/embedding.h"
#include "session/manager.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

using namespace std::chrono_literals;

std::jthread every(std::chrono::seconds interval, void (*pass)()) {
  return std::jthread([=](const std::stop_token& stop) {
    std::mutex mutex;
    std::unique_lock held(mutex);
    std::condition_variable_any stopped;
    // The wait returns what the predicate says, so a stop request ends the loop at once and a
    // timeout runs the pass. The first pass therefore comes one full interval after the start.
    while (!stopped.wait_for(held, stop, interval, [&] { return stop.stop_requested(); }))
      guarded("[API ERROR]: ", pass);
  });
}

/// One that can't be deleted now, or whose record can't be read or written, is left for the next start.
void delete_if_demo_copy(const Path& path, std::string_view tag) try {
  if (delete_recorded_demo_copy(path)) {
    console::line("[{}]: Deleted orphaned demo DB {}", tag, path.filename().string());
  }
} catch (const std::runtime_error&) {
}

}  // namespace

Lifespan::Lifespan() {
  console::line("[API BOOT]: Loading embedding engine...");
  embedding_model();
  console::line("[API BOOT]: Ready.");

  // Only what the demonstrations recorded as their copies: a person's file is never taken for one by its name.
  guarded("[STARTUP CLEANUP]: ", [] {
    for (const Path& copy : recorded_demo_copies()) delete_if_demo_copy(copy, "STARTUP CLEANUP");
  });
  loops_.push_back(every(1800s, expire_idle_sessions));
  loops_.push_back(every(300s, checkpoint_all_graphs));
}

void Lifespan::shut_down() {
  // Destroying a `jthread` requests its stop and joins it, so a pass that is under way finishes
  // here, before the drivers that it may be using are closed.
  loops_.clear();
  for (const auto& [path, driver] : _drivers.snapshot()) driver->close();
  console::line("[API SHUTDOWN]: Checkpointed and closed all drivers.");
}

void expire_idle_sessions() {
  const auto removed = session_manager.cleanup_stale();
  if (removed.empty()) return;
  console::line("[SESSION CLEANUP]: Removed {} stale session(s).", removed.size());
  for (const auto& session : removed) {
    if (!session->active_db.empty()) delete_if_demo_copy(graph_path(session->active_db), "SESSION CLEANUP");
  }
}

void checkpoint_all_graphs() {
  for (const auto& entry : _drivers.snapshot()) {
    const std::string path = entry.first;
    guarded(fmt::format("[CHECKPOINT]: WARNING {}: ", path), [&] {
      entry.second->conn().checkpoint();
      console::line("[CHECKPOINT]: {}", path);
    });
  }
}

}  // namespace orrivane
