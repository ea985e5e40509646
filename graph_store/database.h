#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "graph_store/connection.h"

namespace lbug::main {
class QueryResult;
}

namespace orrivane {

/// How many databases the process keeps open at once. One holds 6 to 15 MB and opens again in 5 to 40 ms;
/// docs/architecture.md says how the number was chosen.
inline constexpr std::size_t MAX_OPEN_DATABASES = 32;

/// The file or its log could not be read or written, or a checkpoint failed. The database that threw this must be
/// dropped: opening it again finds everything that was acknowledged.
struct StorageError : GraphError {
  using GraphError::GraphError;
};

/// The file is not as its last checkpoint left it, or is empty where a graph was made: it is refused, before the
/// library reads any of it, with a sentence that names it damaged and says how to put a backup back. The file, its log
/// and its shadow file are left as they are.
struct DamagedGraphError : StorageError {
  using StorageError::StorageError;
};

/// One open LadybugDB file, and the only code that sees that library. Private to `Connection`, which does the locking.
class Database {
 public:
  /// What a query that only reads answered, as the library holds it, before it is made into rows. It may be made
  /// into rows on another thread than the one that sent the query, while that one sends the next; the database that
  /// answered must outlive it.
  class Answer {
   public:
    explicit Answer(std::unique_ptr<lbug::main::QueryResult> result);
    Answer(Answer&&) noexcept;
    Answer& operator=(Answer&&) noexcept;
    ~Answer();

    /// Makes the rows, and lets go of what the library held.
    KuzuResult rows() &&;

   private:
    std::unique_ptr<lbug::main::QueryResult> result_;
  };

  /// Opens or creates the file. A log that is damaged, or that has no database, is set aside with a printed notice.
  /// The file is checked against the seal of its last checkpoint first, and each checkpoint seals it again.
  /// `changes`, when given, is moved on before and after each statement that may change the file. Throws
  /// DamagedGraphError for a damaged file, StorageError when it can't be opened otherwise.
  explicit Database(const Path& path, std::atomic<std::uint64_t>* changes = nullptr);
  /// Writes nothing: what is not checkpointed stays in the log.
  ~Database();

  /// Throws GraphError. `before_a_write`, when given, is called before a statement new to this connection is
  /// prepared, and before the statement runs unless it is a query that only reads; it may be called twice.
  KuzuResult execute(std::string_view cypher, const Params& params,
                     const std::function<void()>& before_a_write = nullptr);

  /// The same for a query that only reads, whose answer is left to be made into rows. Throws GraphError, and
  /// std::logic_error, before it runs, for a statement that may write.
  Answer answer(std::string_view cypher, const Params& params, const std::function<void()>& before_a_write = nullptr);

  /// Runs a statement that only reads on a connection of its own, beside the main one and beside each other, waiting
  /// while every such connection is in use; nothing unless the main connection has found it to be a query that only
  /// reads. The caller keeps every write out meanwhile (the library merges its log at a write's commit and would wait
  /// for these reads to end). Throws GraphError.
  std::optional<KuzuResult> read_beside(std::string_view cypher, const Params& params);

  /// Forgets the prepared statements when there are very many. Not to be called inside a transaction.
  void trim_statements();

  /// Whether a statement that succeeded left the database unlike its files (a checkpoint that its commit started
  /// failed). It must be dropped before the next statement.
  bool spoiled() const { return spoiled_; }

 private:
  struct Handles;
  struct Reader;

  std::unique_ptr<lbug::main::QueryResult> run(std::string_view cypher, const Params& params,
                                               const std::function<void()>& before_a_write, bool reads_only);
  /// Seals the file again when a checkpoint has drawn a new identity for it since it was last sealed.
  void seal_after_a_checkpoint();
  /// Merges the log into the file once a commit has made it long, with the seal taken off first. False when the merge
  /// failed: the commit is kept, and the database is spoiled.
  bool merge_a_long_log();

  Path path_;
  std::atomic<std::uint64_t>* changes_;
  std::unique_ptr<Handles> handles_;
  bool spoiled_ = false;
  /// The identity that the file's last checkpoint drew, as this last saw it.
  std::uint64_t identity_ = 0;
};

/// Throws GraphError when another process has the file open. This process must not have it open.
void require_unused_elsewhere(const Path& path);

}  // namespace orrivane
