/*
 * Turns a path into an open graph and runs statements on it. A driver takes the connection for its
 * file, refuses a deleted group under that connection's lock, then opens it; a session borrows the
 * connection to rewrite, skip or forgive statements. The cache's mutex guards only its map, so
 * graphs are opened outside it. The deleted-group check has to be bound before graphs are opened.
 */
#include "graph_store/driver.h"

#include "support/guarded.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// While empty, no group counts as deleted. No lock guards it.
std::function<bool(const std::string&)> group_was_deleted;

}  // namespace

KuzuResult KuzuSession::run(std::string_view query, const Params& params) const {
  // The word boundaries keep a name such as merged_at from matching.
  static const Regex SKIPPED(R"((?i)\bMERGE\b|\bCREATE\s+(CONSTRAINT|INDEX)\b)");
  static const Regex TIMESTAMP(R"((?i)timestamp\(\))");
  if (SKIPPED.found_in(query)) return {};
  const std::string statement = TIMESTAMP.replace(query, std::to_string(_now_ms()));
  try {
    return conn_.execute(statement, params);
  } catch (const GraphError& error) {
    if (text::contains(text::upper(statement), "OPTIONAL") && text::contains(text::lower(error.what()), "optional")) {
      return {};
    }
    throw;
  }
}

KuzuResult KuzuSession::run_assert(std::string_view query, std::size_t min_rows, std::string_view context,
                                   const Params& params) const {
  // A skipped statement comes back with no rows, so it falls short of any min_rows above 0.
  KuzuResult result = run(query, params);
  _assert_rows(result, min_rows, context);
  return result;
}

KuzuDriver::KuzuDriver(const Path& db_path) : conn_(Connection::to(db_path)) {
  // Tested under the file's lock, which a deletion holds while it moves the files away and leaves its tombstone, so
  // that a graph opened just as its group is deleted fails rather than comes back empty.
  const auto held = conn_->lock();
  // Has to come before open(), which creates a missing file.
  refuse_deleted_group(conn_->path());
  conn_->open();
}

void KuzuDriver::checkpoint() const {
  guarded("[checkpoint] WARNING: ", [&] { conn_->checkpoint(); });
}

void KuzuDriver::verify_connectivity() const {
  try {
    // An empty graph passes, since the count is then 0 and not an error.
    conn_->execute("MATCH (n:BasalEnd) RETURN count(n) AS cnt");
  } catch (const std::exception& error) {
    throw GraphError(fmt::format("[LADYBUG]: Database not accessible at {}: {}", db_path().string(), error.what()));
  }
}

std::shared_ptr<KuzuDriver> DriverCache::find(const Path& path) const {
  const std::lock_guard held(mutex_);
  const auto entry = drivers_.find(path);
  return entry == drivers_.end() ? nullptr : entry->second;
}

std::shared_ptr<KuzuDriver> DriverCache::keep(const Path& path, const std::shared_ptr<KuzuDriver>& driver) {
  const std::lock_guard held(mutex_);
  // try_emplace leaves an earlier entry alone, so the caller must go on with the returned driver,
  // not its own.
  return drivers_.try_emplace(path, driver).first->second;
}

void DriverCache::erase(const Path& path) {
  const Path real_path = paths::resolve(path);
  // Declared before the lock, so destroyed after it; snapshot() also takes this mutex, which can't
  // be locked twice.
  const auto outlive_the_lock = snapshot();  // Closing a file is slow, and other graphs shouldn't wait for it.
  const std::lock_guard held(mutex_);
  // Keys are paths as asked for, so one file may have several entries; the drivers' resolved paths
  // find them all.
  std::erase_if(drivers_, [&](const auto& entry) { return entry.second->db_path() == real_path; });
}

void DriverCache::clear() {
  const std::lock_guard held(mutex_);
  drivers_.clear();
}

std::map<Path, std::shared_ptr<KuzuDriver>> DriverCache::snapshot() const {
  const std::lock_guard held(mutex_);
  return drivers_;
}

std::shared_ptr<KuzuDriver> get_driver(const Path& db_path, DriverCache* cache) {
  const Path path = paths::expand_home(db_path.native());
  if (auto cached = cache ? cache->find(path) : nullptr) return cached;
  auto driver = std::make_shared<KuzuDriver>(path);
  return cache ? cache->keep(path, driver) : driver;
}

std::shared_ptr<KuzuDriver> get_existing_driver(const Path& db_path, DriverCache* cache) {
  const Path path = paths::expand_home(db_path.native());
  const std::shared_ptr<Connection> conn = Connection::to(path);
  // Held until the driver is built, whose constructor locks the same connection again on this
  // thread.
  const auto held = conn->lock();
  std::error_code unreachable;
  // With an error code, a path that can't be examined gives null instead of throwing.
  if (!std::filesystem::exists(path, unreachable)) return nullptr;
  return get_driver(path, cache);
}

void refuse_deleted_group(const Path& db_path) {
  // For example, graphs/alpha.db gives the group alpha.
  const std::string group_name = db_path.stem();
  if (!std::filesystem::exists(db_path) && group_was_deleted && group_was_deleted(group_name)) {
    throw DeletedGroupError(
        fmt::format("Group '{}' was deleted — refusing to silently recreate its database.", group_name));
  }
}

void bind_deleted_group_check(std::function<bool(const std::string& group_name)> was_deleted) {
  group_was_deleted = std::move(was_deleted);
}

}  // namespace orrivane
