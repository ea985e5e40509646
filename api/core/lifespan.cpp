#include "api/core/lifespan.h"

#include <condition_variable>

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
    while (!stopped.wait_for(held, stop, interval, [&] { return stop.stop_requested(); }))
      guarded("[API ERROR]: ", pass);
  });
}

bool is_demo_graph(const Path& path) {
  return path.parent_path() == graph_path(paths::data_folder().native()) &&
         path.filename().native().starts_with("demo_session_") && path.extension() == ".db";
}

/// What a visitor's session kept beside its copy: the guide's thread and archives, the records, the usage counts.
/// Nobody else's names begin with the copy's, which holds a tag of its own.
void delete_side_entries(const Path& demo_graph) {
  const std::string prefix = demo_graph.stem().string() + "_";
  std::error_code failed;
  std::vector<Path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(demo_graph.parent_path(), failed)) {
    if (entry.path().filename().native().starts_with(prefix)) entries.push_back(entry.path());
  }
  for (const Path& entry : entries) std::filesystem::remove_all(entry, failed);
}

/// What the demo sessions of an earlier run kept beside copies that are gone already.
void delete_orphaned_side_entries(const Path& folder) {
  constexpr std::string_view PREFIX = "demo_session_";
  std::error_code failed;
  std::vector<Path> orphans;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename();
    const std::size_t tag_end = name.find('_', PREFIX.size());
    if (!name.starts_with(PREFIX) || tag_end == std::string::npos) continue;
    if (!std::filesystem::exists(folder / (name.substr(0, tag_end) + ".db"), failed)) orphans.push_back(entry.path());
  }
  for (const Path& orphan : orphans) std::filesystem::remove_all(orphan, failed);
}

/// One that can't be deleted now is left for the next start.
void delete_if_demo_graph(const Path& path, std::string_view tag) try {
  if (is_demo_graph(path) && std::filesystem::is_regular_file(path) && delete_graph(path.native())) {
    delete_side_entries(path);
    console::line("[{}]: Deleted orphaned demo DB {}", tag, path.filename().string());
  }
} catch (const std::runtime_error&) {
}

}  // namespace

Lifespan::Lifespan() {
  console::line("[API BOOT]: Loading embedding engine...");
  embedding_model();
  console::line("[API BOOT]: Ready.");

  std::error_code no_folder_yet;
  std::vector<Path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder(), no_folder_yet)) {
    entries.push_back(graph_path(entry.path().native()));
  }
  for (const Path& entry : entries) delete_if_demo_graph(entry, "STARTUP CLEANUP");
  delete_orphaned_side_entries(paths::data_folder());
  loops_.push_back(every(1800s, expire_idle_sessions));
  loops_.push_back(every(300s, checkpoint_all_graphs));
}

void Lifespan::shut_down() {
  loops_.clear();
  for (const auto& [path, driver] : _drivers.snapshot()) driver->close();
  console::line("[API SHUTDOWN]: Checkpointed and closed all drivers.");
}

void expire_idle_sessions() {
  const auto removed = session_manager.cleanup_stale();
  if (removed.empty()) return;
  console::line("[SESSION CLEANUP]: Removed {} stale session(s).", removed.size());
  for (const auto& session : removed) {
    if (!session->active_db.empty()) delete_if_demo_graph(graph_path(session->active_db), "SESSION CLEANUP");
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
