#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "graph_store/connection.h"

namespace orrivane {

/// Runs statements under three rules that `Connection::execute` doesn't have:
///  - one that holds the word MERGE, or creates an index or a constraint, is skipped and gives no rows;
///  - "timestamp()" becomes the current time stamp;
///  - the failure of an OPTIONAL statement whose message says "optional" gives no rows.
class KuzuSession {
 public:
  explicit KuzuSession(Connection& conn) : conn_(conn) {}

  KuzuResult run(std::string_view query, const Params& params = {}) const;
  /// As `run`, with a printed warning when there are fewer than `min_rows` rows.
  KuzuResult run_assert(std::string_view query, std::size_t min_rows, std::string_view context,
                        const Params& params = {}) const;

 private:
  Connection& conn_;
};

/// The handle of one graph. Safe from many threads; all drivers of one file share one connection.
class KuzuDriver {
 public:
  /// Opens the graph, creating it as needed (but never again once its group was deleted), with its schema up to date.
  /// Throws GraphError.
  explicit KuzuDriver(const Path& db_path);

  Connection& conn() const { return *conn_; }
  /// Absolute, with links resolved.
  const Path& db_path() const { return conn_->path(); }
  KuzuSession session() const { return KuzuSession(*conn_); }

  /// Merges the log into the file. A failure is printed, not thrown: the log still holds everything.
  void checkpoint() const;
  /// Only a checkpoint: the driver stays usable, and the file is released when its last driver is gone.
  void close() const { checkpoint(); }
  /// Throws GraphError when the graph can't be read.
  void verify_connectivity() const;

 private:
  std::shared_ptr<Connection> conn_;
};

/// Drivers kept by the path they were asked for. Safe from many threads.
class DriverCache {
 public:
  std::shared_ptr<KuzuDriver> find(const Path& path) const;
  /// Returns the driver that is kept: an earlier one, when another thread came first.
  std::shared_ptr<KuzuDriver> keep(const Path& path, const std::shared_ptr<KuzuDriver>& driver);
  /// Forgets the file under every spelling of its path.
  void erase(const Path& path);
  void clear();
  std::map<Path, std::shared_ptr<KuzuDriver>> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<Path, std::shared_ptr<KuzuDriver>> drivers_;
};

/// The cached driver of `db_path`, else a new one. Throws GraphError when the graph can't be opened, and
/// DeletedGroupError rather than create the missing database of a deleted group.
std::shared_ptr<KuzuDriver> get_driver(const Path& db_path, DriverCache* cache = nullptr);

/// The same when the file is there, else null: a read, or work on a graph found before, never makes a graph. Tested
/// under the file's lock, which a deletion holds, so that a graph deleted just then is not made again, empty.
std::shared_ptr<KuzuDriver> get_existing_driver(const Path& db_path, DriverCache* cache = nullptr);

/// Throws DeletedGroupError when no file lies at `db_path` because its group was deleted, as `get_driver` would.
void refuse_deleted_group(const Path& db_path);

/// Tells `get_driver` how to learn that the group of a name was deleted. Called once, at start-up.
void bind_deleted_group_check(std::function<bool(const std::string& group_name)> was_deleted);

}  // namespace orrivane
