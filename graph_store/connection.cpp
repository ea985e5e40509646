#include "graph_store/connection.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <shared_mutex>

#include "graph_store/database.h"
#include "graph_store/schema.h"
#include "graph_store/seal.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

/// How long an opening waits for another database to fall idle when all are busy. Past that it opens one more, since
/// the busy ones may be waiting for this thread.
constexpr auto ROOM_PATIENCE = std::chrono::seconds(5);

/// Every connection of the process. An entry stays until its file is closed, so no file is ever open twice.
struct Registry {
  std::mutex mutex;
  std::condition_variable entry_left;
  std::condition_variable room_may_be_free;  ///< Waited on with `mutex`, by openings that found every database busy.
  std::atomic<int> waiting_for_room = 0;
  std::size_t opening = 0;  ///< Under `mutex`: the room taken by openings under way.
  std::map<Path, std::weak_ptr<Connection>> connections;
  /// Under `mutex` for a new entry: each file's `Connection::changes`. Entries stay, so a count never starts again.
  std::map<Path, std::atomic<std::uint64_t>> changes;
  std::atomic<std::uint64_t> ticks = 0;
};

Registry& registry() {
  static auto* const instance = new Registry;  // Never destroyed: drivers with static lifetime outlive it otherwise.
  return *instance;
}

std::vector<std::shared_ptr<Connection>> all_connections() {
  std::vector<std::shared_ptr<Connection>> connections;
  const std::lock_guard held(registry().mutex);
  for (const auto& [path, entry] : registry().connections) {
    if (auto connection = entry.lock()) connections.push_back(std::move(connection));
  }
  return connections;
}

/// A lock that reads share and that a write holds alone. A write that waits for it keeps new reads out.
class ReadGate {
 public:
  void lock() {
    std::unique_lock held(mutex_);
    ++writers_waiting_;
    free_.wait(held, [&] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() {
    {
      const std::lock_guard held(mutex_);
      writing_ = false;
    }
    free_.notify_all();
  }
  void lock_shared() {
    std::unique_lock held(mutex_);
    free_.wait(held, [&] { return !writing_ && writers_waiting_ == 0; });
    ++readers_;
  }
  void unlock_shared() {
    bool last = false;
    {
      const std::lock_guard held(mutex_);
      last = --readers_ == 0;
    }
    if (last) free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::size_t readers_ = 0;
  std::size_t writers_waiting_ = 0;
  bool writing_ = false;
};

/// Wakes an opening that waits for room when it goes, which is after a database lock taken after it.
struct RoomNotice {
  RoomNotice() = default;
  RoomNotice(const RoomNotice&) = delete;
  RoomNotice& operator=(const RoomNotice&) = delete;
  ~RoomNotice() {
    if (registry().waiting_for_room > 0) registry().room_may_be_free.notify_one();
  }
};

}  // namespace

class Connection::Impl {
 public:
  enum class Transaction { NONE, RUNNING, FAILED };

  std::recursive_mutex mutex;
  /// Statements that only read may run beside the one that holds `mutex`, each on a connection of its own. They share
  /// the gate; a write, a transaction, a merge of the log and opening or closing the file hold it alone, since the
  /// library merges its log at a write's commit and would wait there for those reads, which wait for it in turn.
  ReadGate gate;
  int holding_gate_alone = 0;                ///< Under `mutex`.
  std::optional<Database> database;          ///< Changed under `mutex` with the gate held alone.
  std::atomic<std::uint64_t> last_used = 0;  ///< 0 while closed.
  std::atomic<int> kept_open = 0;            ///< How many `KeptOpen` hold it.
  Transaction transaction = Transaction::NONE;
  /// Under `mutex`: while `open` makes the file ready. Nothing in that opens the file again: a statement that finds it
  /// closed, or leaves it to be dropped, fails the open instead.
  bool opening = false;
  std::atomic<std::uint64_t> statements = 0;
  std::atomic<std::vector<Statement>*> recording = nullptr;

  /// How many answers have been handed on to be made into rows elsewhere (`ReadsInTurn`). The database must outlive
  /// them, so letting go of it waits for them.
  std::size_t answers_out = 0;  ///< Under `answers_mutex`.
  std::mutex answers_mutex;
  std::condition_variable answer_gone;

  /// An answer on its way to be made into rows on another thread, counted among the answers out while it lasts.
  class HandedOn {
   public:
    HandedOn(Impl& impl, Database::Answer answer) : impl_(impl), answer_(std::move(answer)) {
      const std::lock_guard held(impl_.answers_mutex);
      ++impl_.answers_out;
    }
    HandedOn(const HandedOn&) = delete;
    HandedOn& operator=(const HandedOn&) = delete;
    ~HandedOn() { let_go(); }

    KuzuResult rows() {
      KuzuResult rows = std::move(*answer_).rows();
      let_go();
      return rows;
    }

   private:
    void let_go() {
      if (!answer_) return;
      answer_.reset();
      {
        const std::lock_guard held(impl_.answers_mutex);
        --impl_.answers_out;
      }
      impl_.answer_gone.notify_all();
    }

    Impl& impl_;
    std::optional<Database::Answer> answer_;
  };

  /// Keeps the reads beside out while it lasts. Under `mutex`; taken again inside, it only counts.
  class Alone {
   public:
    explicit Alone(Impl& impl) : impl_(impl) {
      if (impl_.holding_gate_alone++ == 0) impl_.gate.lock();
    }
    Alone(const Alone&) = delete;
    Alone& operator=(const Alone&) = delete;
    ~Alone() {
      if (--impl_.holding_gate_alone == 0) impl_.gate.unlock();
    }

   private:
    Impl& impl_;
  };

  /// Marks the file as being opened while it lasts.
  class Opening {
   public:
    explicit Opening(Impl& impl) : impl_(impl) { impl_.opening = true; }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    ~Opening() { impl_.opening = false; }

   private:
    Impl& impl_;
  };

  /// Lets go of the file without writing to it.
  void drop() {
    const Alone alone(*this);
    std::unique_lock held(answers_mutex);
    answer_gone.wait(held, [&] { return answers_out == 0; });
    database.reset();
    last_used = 0;
  }

  /// Leaves the file whole, with no log beside it, where that can be done.
  void close(const Path& path) {
    const Alone alone(*this);
    std::error_code ignored;
    if (database && fs::exists(path, ignored) && fs::exists(log_path_of(path), ignored)) {
      guarded("[checkpoint] WARNING: ", [&] { database->execute("CHECKPOINT", {}); });
    }
    drop();
  }

  /// Runs a statement that only reads beside the holder of `mutex`, without it, waiting while every connection beside
  /// is in use: nothing when the statement is not known to read only, the file is closed, or statements are being
  /// recorded.
  std::optional<KuzuResult> read_beside(std::string_view cypher, const Params& params) {
    if (recording != nullptr) return std::nullopt;
    const std::shared_lock shared(gate);
    if (!database) return std::nullopt;
    std::optional<KuzuResult> rows = database->read_beside(cypher, params);
    if (rows) {
      last_used = ++registry().ticks;
      ++statements;
    }
    return rows;
  }

  /// Closes the least recently used databases that are idle, until there is room for one more, and takes that room
  /// until `opened`. Waits while every one is busy, so that a burst of openings can't hold more of them than the limit.
  static void make_room() {
    const auto deadline = std::chrono::steady_clock::now() + ROOM_PATIENCE;
    while (!try_to_make_room()) {
      if (std::chrono::steady_clock::now() > deadline) {
        const std::lock_guard held(registry().mutex);
        ++registry().opening;
        return;
      }
      ++registry().waiting_for_room;
      std::unique_lock held(registry().mutex);
      registry().room_may_be_free.wait_for(held, std::chrono::milliseconds(10));
      --registry().waiting_for_room;
    }
  }

  /// Gives back the room that `make_room` took: the database is open and counted now, or it failed to open.
  static void opened() {
    const std::lock_guard held(registry().mutex);
    --registry().opening;
  }

 private:
  static std::size_t open_count(const std::vector<std::shared_ptr<Connection>>& connections) {
    return std::ranges::count_if(connections, [](const auto& connection) { return connection->impl_->last_used != 0; });
  }

  /// False when too many are open and all of them are busy.
  static bool try_to_make_room() {
    std::multimap<std::uint64_t, std::shared_ptr<Connection>> by_last_use;
    for (auto& connection : all_connections()) {
      if (const std::uint64_t tick = connection->impl_->last_used) by_last_use.emplace(tick, std::move(connection));
    }
    std::size_t open = by_last_use.size() + opening_now();
    for (const auto& [tick, connection] : by_last_use) {
      if (open < MAX_OPEN_DATABASES) break;
      Impl& other = *connection->impl_;
      if (other.kept_open > 0) continue;
      const std::unique_lock idle(other.mutex, std::try_to_lock);
      if (!idle || other.transaction != Transaction::NONE || other.kept_open > 0) continue;
      if (other.last_used == 0) continue;  // Another opening closed it a moment ago.
      other.close(connection->path_);
      --open;
    }
    // Others may have opened meanwhile: count again, and take the room only if it is still there.
    const std::vector<std::shared_ptr<Connection>> connections = all_connections();
    const std::lock_guard held(registry().mutex);
    if (open_count(connections) + registry().opening >= MAX_OPEN_DATABASES) return false;
    ++registry().opening;
    return true;
  }

  static std::size_t opening_now() {
    const std::lock_guard held(registry().mutex);
    return registry().opening;
  }
};

std::shared_ptr<Connection> Connection::to(const Path& path, SchemaSetUp set_up) {
  const Path real_path = paths::resolve(path);
  std::unique_lock held(registry().mutex);
  auto& connections = registry().connections;
  while (connections.contains(real_path)) {
    if (auto connection = connections[real_path].lock()) return connection;
    registry().entry_left.wait(held);  // Its last holder is closing it just now.
  }
  std::shared_ptr<Connection> connection(new Connection(real_path, set_up, registry().changes[real_path]));
  connections[real_path] = connection;
  return connection;
}

Connection::Connection(Path path, SchemaSetUp set_up, std::atomic<std::uint64_t>& changes)
    : path_(std::move(path)), set_up_(set_up), changes_(changes), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
  impl_->close(path_);
  const std::lock_guard held(registry().mutex);
  registry().connections.erase(path_);
  registry().entry_left.notify_all();
}

void Connection::open() {
  const auto held = lock();
  const bool is_new = !fs::exists(path_);
  if (impl_->database && !is_new) return;

  impl_->drop();
  Impl::make_room();
  const Impl::Opening opening(*impl_);
  try {
    const Impl::Alone alone(*impl_);
    impl_->database.emplace(path_, &changes_);
  } catch (...) {
    Impl::opened();
    throw;
  }
  impl_->last_used = ++registry().ticks;
  Impl::opened();
  try {
    if (set_up_ != nullptr) {
      set_up_(*this);
    } else {
      init_schema(*this, is_new ? SchemaStart::EMPTY_FILE : SchemaStart::EXISTING_FILE);
    }
  } catch (const GraphError& error) {
    impl_->drop();
    // The schema's statements on a graph of this program's are refused only where the library finds what it reads of
    // the file not whole.
    const bool refused = dynamic_cast<const StorageError*>(&error) == nullptr;
    if (refused && !is_new && set_up_ == nullptr) throw DamagedGraphError(seal::damaged_as_the_library_read_it(path_));
    throw;
  } catch (...) {
    impl_->drop();
    throw;
  }
}

template <class Send>
auto Connection::on_database(std::string_view cypher, const Params& params, Send&& send) {
  if (impl_->transaction == Impl::Transaction::FAILED) {
    throw GraphError("An earlier statement of this transaction failed, so none of it was kept");
  }
  if (!impl_->database) {
    if (!fs::exists(path_)) throw GraphError(fmt::format("The graph {} no longer exists", path_.string()));
    if (impl_->opening)
      throw StorageError(fmt::format("Cannot open the graph {}: it was closed as it was opened", path_.string()));
    open();
  }
  if (impl_->transaction == Impl::Transaction::NONE) impl_->database->trim_statements();
  impl_->last_used = ++registry().ticks;
  ++impl_->statements;
  if (std::vector<Statement>* recording = impl_->recording) recording->push_back({std::string(cypher), params});
  // A write holds the database alone until it is committed or, refused, until the database that holds what was
  // refused in memory is dropped: a read beside never sees a statement answered as failed.
  std::optional<Impl::Alone> alone;
  try {
    auto answer = send(*impl_->database, [&] {
      if (impl_->holding_gate_alone == 0) alone.emplace(*impl_);
    });
    if (const std::optional<std::string> spoiled = impl_->database->spoiled()) {
      impl_->drop();
      ++changes_;
      // The write is kept in the log, which the next open merges; this one can't go on.
      if (impl_->opening) throw StorageError(fmt::format("Cannot open the graph {}: {}", path_.string(), *spoiled));
    } else if (impl_->database->wants_more_memory() && impl_->transaction == Impl::Transaction::NONE) {
      impl_->drop();
    }
    return answer;
  } catch (const std::exception& error) {
    if (impl_->transaction == Impl::Transaction::RUNNING) impl_->transaction = Impl::Transaction::FAILED;
    // Half a record may now end the log, and whatever was written after it would be lost at the next replay. What
    // was read just before may have been read short, so it counts as a change.
    if (dynamic_cast<const StorageError*>(&error) != nullptr) {
      impl_->drop();
      ++changes_;
    }
    throw;
  }
}

KuzuResult Connection::execute(std::string_view cypher, const Params& params) {
  const RoomNotice notice;
  std::unique_lock held(impl_->mutex, std::try_to_lock);
  if (!held.owns_lock()) {
    if (std::optional<KuzuResult> rows = impl_->read_beside(cypher, params)) return std::move(*rows);
    held.lock();
  }
  return on_database(cypher, params, [&](Database& database, const std::function<void()>& before_a_write) {
    return database.execute(cypher, params, before_a_write);
  });
}

Connection::ReadsInTurn::ReadsInTurn(Connection& connection)
    : connection_(connection), held_(connection.lock()), uses_(parallel::kept_threads()) {}

void Connection::ReadsInTurn::read(std::string_view cypher, std::function<void(KuzuResult)> use, const Params& params) {
  auto handed = std::make_shared<Impl::HandedOn>(
      *connection_.impl_,
      connection_.on_database(cypher, params, [&](Database& database, const std::function<void()>& before_a_write) {
        return database.answer(cypher, params, before_a_write);
      }));
  uses_.then([handed = std::move(handed), use = std::move(use)] { use(handed->rows()); });
}

void Connection::ReadsInTurn::wait() {
  const RoomNotice notice;
  try {
    uses_.wait();
  } catch (...) {
    held_.unlock();
    throw;
  }
  held_.unlock();
}

Connection::KeptOpen::KeptOpen(Connection& connection) : connection_(connection) { ++connection_.impl_->kept_open; }

Connection::KeptOpen::~KeptOpen() {
  const RoomNotice notice;
  --connection_.impl_->kept_open;
}

std::unique_lock<std::recursive_mutex> Connection::lock() { return std::unique_lock(impl_->mutex); }

void Connection::transaction(const std::function<void()>& work) {
  const auto held = lock();
  const Impl::Alone alone(*impl_);
  const bool outermost = impl_->transaction == Impl::Transaction::NONE;
  if (outermost) {
    execute("BEGIN TRANSACTION");
    impl_->transaction = Impl::Transaction::RUNNING;
  }
  try {
    work();
    if (!outermost) return;
    execute("COMMIT");
    impl_->transaction = Impl::Transaction::NONE;
  } catch (...) {
    impl_->transaction = outermost ? Impl::Transaction::NONE : Impl::Transaction::FAILED;
    try {
      if (outermost && impl_->database) execute("ROLLBACK");
    } catch (const GraphError&) {
      // After most failures the database has rolled back by itself.
    }
    throw;
  }
}

void Connection::checkpoint() {
  const auto held = lock();
  // Inside a transaction a checkpoint is refused, which would end the transaction; the next one will do.
  if (!impl_->database || impl_->transaction != Impl::Transaction::NONE) return;
  // With nothing in the log there is nothing to write, and the file keeps its identity and its seal.
  std::error_code missing;
  const std::uintmax_t logged = fs::file_size(log_path_of(path_), missing);
  if (missing || logged == 0) return;
  const Impl::Alone alone(*impl_);
  // Opened again, a file that has outgrown the memory that it was opened with gets the more that its merge may need.
  if (!impl_->opening && impl_->database->outgrown()) {
    impl_->drop();
    open();
  }
  execute("CHECKPOINT");
}

void Connection::while_closed(const std::function<void()>& change) {
  const auto held = lock();
  impl_->close(path_);
  require_unused_elsewhere(path_);
  forget_schema(path_);
  ++changes_;
  change();
  ++changes_;
}

std::uint64_t Connection::statement_count() {
  const auto held = lock();
  return impl_->statements;
}

std::uint64_t Connection::changes() const { return changes_; }

void Connection::record_statements(std::vector<Statement>* into) {
  const auto held = lock();
  impl_->recording = into;
}

Path log_path_of(const Path& database) { return paths::with_suffix(database, ".wal"); }

Path shadow_path_of(const Path& database) { return paths::with_suffix(database, ".shadow"); }

Path page_digests_path_of(const Path& database) { return paths::with_suffix(database, ".pages"); }

void remove_unfinished_page_digests(const Path& database) noexcept {
  // The library makes them as "." + the digests' name + "." and six characters of its own, then renames them.
  constexpr std::size_t MADE_UNIQUE_BY = 6;
  const std::string prefix = "." + page_digests_path_of(database).filename().string() + ".";
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(database.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() == prefix.size() + MADE_UNIQUE_BY && name.starts_with(prefix)) {
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
      }
    }
  } catch (const std::exception&) {
    // What can't be listed or removed stays, and takes nothing from the graph: its digests are made anew.
  }
}

void copy_database(const Path& source, const Path& target) {
  bool made = false;
  try {
    {
      // The writes still in the log go into the file first, and nobody writes while it is read. A file without a log
      // holds them all already, and is copied as it is.
      const auto from = Connection::to(source);
      const auto held = from->lock();
      // Opened first, the source is checked as every open checks a file: a damaged one is refused under its own name,
      // and never copied to be found damaged as the copy.
      if (fs::exists(from->path())) from->open();
      if (fs::exists(log_path_of(from->path()))) from->execute("CHECKPOINT");
      from->while_closed([&] {
        seal::check(source);
        made = fs::copy_file(source, target);
      });
    }
    // A checkpoint draws a new identity for the file it merges into, even with nothing to write.
    const auto copy = Connection::to(target);
    copy->open();
    copy->execute("CHECKPOINT");
    copy->while_closed([&] { fs::last_write_time(target, fs::last_write_time(source)); });
  } catch (...) {
    std::error_code ignored;
    if (made) {
      for (const Path& entry : {target, log_path_of(target), shadow_path_of(target), page_digests_path_of(target)}) {
        fs::remove(entry, ignored);
      }
    }
    throw;
  }
}

bool delete_database(const Path& path) {
  const std::shared_ptr<Connection> connection = Connection::to(path);
  bool existed = false;
  connection->while_closed([&] {
    existed = fs::remove(connection->path());
    fs::remove(log_path_of(connection->path()));
    fs::remove(shadow_path_of(connection->path()));
    fs::remove(page_digests_path_of(connection->path()));
    remove_unfinished_page_digests(connection->path());
  });
  return existed;
}

}  // namespace orrivane
