#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/values.h"
#include "support/parallel.h"
#include "support/paths.h"

namespace orrivane {

/// The database refused a statement, or its file can't be opened or written.
struct GraphError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The graph belonged to a group that was deleted, and is not made again.
struct DeletedGroupError : GraphError {
  using GraphError::GraphError;
};

/// The one way into one database file. Safe from many threads: statements run one at a time, under the database's
/// lock, except that a query that only reads, sent while another thread holds it, runs beside on a connection of its
/// own. A statement that has returned is on disk.
///
/// The file is opened when a statement needs it and closed again when many others have been used since; holders
/// never notice.
class Connection {
 public:
  /// Brings a file of another kind than a graph up to date, each time the file is really opened. It must be idempotent.
  using SchemaSetUp = void (*)(Connection& conn);

  /// The process's connection to the file under any spelling of its path. Nothing is opened yet. The file is released
  /// when the last holder lets go. Without `set_up` the file gets the graph schema; the first caller names the kind.
  static std::shared_ptr<Connection> to(const Path& path, SchemaSetUp set_up = nullptr);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Absolute, with links resolved.
  const Path& path() const { return path_; }

  /// Opens the file now, creating it and its folder as needed, and brings its schema up to date. Throws GraphError.
  void open();

  /// Runs one statement as it stands, with each `$name` bound to that parameter. Text is stored byte for byte.
  /// Throws GraphError.
  KuzuResult execute(std::string_view cypher, const Params& params = {});

  /// Queries that only read, sent one after another under the lock, while a kept thread makes each one's answer into
  /// rows and hands them to its `use`, in the order sent: for work that builds something of several reads, whose
  /// reads would wait for what it builds. The lock is held, so that the reads agree and the file stays open, until
  /// every `use` has run; a `use` sends no statement of its own.
  class ReadsInTurn {
   public:
    explicit ReadsInTurn(Connection& connection);
    /// Waits for every `use` given.
    ~ReadsInTurn() = default;
    ReadsInTurn(const ReadsInTurn&) = delete;
    ReadsInTurn& operator=(const ReadsInTurn&) = delete;

    /// Sends `cypher` now; `use` has its rows once every `use` given before has run. Throws GraphError, and
    /// std::logic_error, before it is sent, for a statement that may write.
    void read(std::string_view cypher, std::function<void(KuzuResult)> use, const Params& params = {});
    /// Returns when every `use` has run, and throws what the first that failed threw; either way the lock is let go.
    void wait();

   private:
    Connection& connection_;
    std::unique_lock<std::recursive_mutex> held_;
    parallel::InTurn uses_;
  };

  /// Keeps every other thread's statements out but their queries that only read, for reads that must agree or a check
  /// that must still hold at the write; what is written in several statements outside a transaction may be read
  /// between them. A thread may take it again. Never hold it across a model call.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lock();

  /// Keeps the file open while it lasts, for work that sends many statements in a row: the file is not closed between
  /// them to make room for another (a closing already under way as it begins still ends, and the next statement opens
  /// the file again). Every thread's statements pass as before. Never hold it across a model call.
  class KeptOpen {
   public:
    explicit KeptOpen(Connection& connection);
    ~KeptOpen();
    KeptOpen(const KeptOpen&) = delete;
    KeptOpen& operator=(const KeptOpen&) = delete;

   private:
    Connection& connection_;
  };

  /// Makes the writes of `work` all or nothing, holding the lock. When `work` throws or any statement in it fails,
  /// even one whose error it catches, nothing is kept and this throws. An inner transaction joins the outer one.
  void transaction(const std::function<void()>& work);

  /// Merges the log into the file. A closed database has no log to merge and stays closed; with nothing in the log,
  /// nothing is written. Throws DamagedGraphError, writing nothing, where the file has changed since it was sealed.
  void checkpoint();

  /// Closes the file and runs `change` while nobody can open it: the safe way to delete, move or copy a database.
  /// Where that leaves no file, statements fail until `open` is called again, so that nothing recreates it by chance.
  void while_closed(const std::function<void()>& change);

  /// How many statements have been sent so far.
  std::uint64_t statement_count();

  /// A count that this process moves on before and after every statement that may change the file, and around a
  /// change made while it is closed. Equal at two moments, it means the graph read the same at both, so that what was
  /// drawn from it the first time needn't be drawn again.
  std::uint64_t changes() const;

  /// A statement as it was sent, so that the same work can be sent again.
  struct Statement {
    std::string cypher;
    Params params;
  };
  /// Appends every statement sent from now on to `into`, until this is called again with nullptr. For measuring what
  /// a piece of work asks of the database; `into` must outlive the recording.
  void record_statements(std::vector<Statement>* into);

 private:
  class Impl;

  Connection(Path path, SchemaSetUp set_up, std::atomic<std::uint64_t>& changes);

  /// Sends one statement with `send`, which is given the open database and what to call before a write, under the
  /// lock, which the caller holds.
  template <class Send>
  auto on_database(std::string_view cypher, const Params& params, Send&& send);

  Path path_;
  SchemaSetUp set_up_;
  std::atomic<std::uint64_t>& changes_;
  std::unique_ptr<Impl> impl_;
};

/// The write-ahead log that lies beside a database file.
Path log_path_of(const Path& database);

/// The file beside a database in which a checkpoint keeps the pages that it will write over, until the file has them.
Path shadow_path_of(const Path& database);

/// The file beside a database that keeps the digests of its pages, which let a checkpoint digest only the pages that
/// it writes. Only an accelerator: the library uses it only where it makes the file's seal, and reads the file whole in
/// its place otherwise.
Path page_digests_path_of(const Path& database);

/// Removes what a kill left beside `database` of a write of its pages' digests: the hidden file that they are written
/// to before it is put in place. Called only where nothing writes them: as the graph is opened, and deleted.
void remove_unfinished_page_digests(const Path& database) noexcept;

/// Copies the graph at `source`, with the writes still in its log, to `target`, which must not exist yet; the copy
/// keeps the source's time of change. The copy then goes on apart from its source, so it is given an identity of its
/// own: the log of either, put beside the other, is refused rather than read over it. The source is opened, and so
/// checked, before anything is copied: a damaged one throws DamagedGraphError naming it. Where this throws, no copy is
/// left.
void copy_database(const Path& source, const Path& target);

/// Releases the database and deletes it with its log. False when there was no such file. Throws GraphError when
/// another process has it open.
bool delete_database(const Path& path);

}  // namespace orrivane
