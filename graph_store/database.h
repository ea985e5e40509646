#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "graph_store/connection.h"
#include "graph_store/seal.h"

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
/// library reads any of it, with a sentence that names it damaged and says how to put a backup back. The same sentence
/// tells of a file that the library found not whole as it opened, recovered or read it. The file, its log and its
/// shadow file are left as they are.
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

  /// Opens or creates the file, with memory for a merge of its log as it is now and room to grow, within the limit. A
  /// log that is damaged, or that has no database, is set aside with a printed notice; one that a stop left long is
  /// merged. The file is checked against the seal of its last checkpoint first, and held to it before each checkpoint,
  /// which seals it again; a file of an earlier build, which has none, is read whole in a process of its own first.
  /// `changes`, when given, is moved on before and after each statement that may change the file. Throws
  /// DamagedGraphError for a damaged file, StorageError when it can't be opened or its log merged otherwise, with the
  /// log kept.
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

  /// Why a statement that succeeded left the database unlike its files (a checkpoint that its commit started failed),
  /// as the rest of a sentence that names the graph; nothing while it is in use. It must be dropped before the next
  /// statement.
  const std::optional<std::string>& spoiled() const { return spoiled_; }

  /// Whether the file has grown past what the database's memory was sized for when it was opened, so that a merge of
  /// its log may fail for want of it: opened again, it gets more. Never once it has all that the limit allows.
  bool outgrown() const;
  /// Whether a merge of the log was left for the next open, as the file had outgrown the database's memory. It is to be
  /// dropped, outside a transaction, before the next statement.
  bool wants_more_memory() const { return wants_more_memory_; }

 private:
  struct Handles;
  struct Reader;

  std::unique_ptr<lbug::main::QueryResult> run(std::string_view cypher, const Params& params,
                                               const std::function<void()>& before_a_write, bool reads_only);
  /// Holds the file to its seal before a statement reads it or a checkpoint seals what it leaves: it is read whole only
  /// where the system no longer describes it as it was when it was last found whole or sealed. Throws
  /// DamagedGraphError for a file that no longer matches it, and StorageError when it can't be read; the log is kept,
  /// and the database must be dropped.
  void hold_to_its_seal();
  /// Takes the file as the system describes it now for the one last found whole or sealed.
  void remember_the_file();
  /// Whether the system still describes the file as it was when it was last found whole or sealed.
  bool still_as_known() const;
  /// Merges the log into the file once it is long, held to its seal first. What failed, if the merge did: what is in
  /// the log is kept, and the database must not be used again. Throws as `hold_to_its_seal` does.
  std::optional<std::string> merge_a_long_log();
  /// Throws for a read beside that failed with `message`: DamagedGraphError where the library found the file not whole,
  /// in the store's words with the library's in the log, and GraphError otherwise.
  [[noreturn]] void refuse_a_read_beside(const std::string& message, std::string_view cypher) const;

  Path path_;
  std::atomic<std::uint64_t>* changes_;
  std::unique_ptr<Handles> handles_;
  std::uint64_t pool_ = 0;  ///< The bytes of its buffer pool.
  std::optional<std::string> spoiled_;
  bool wants_more_memory_ = false;
  /// How the system described the file when it was last found whole or sealed: unchanged since, it needs no reading.
  /// Under the readers' lock, since reads beside look at it too.
  std::optional<seal::Description> known_;
  /// Whether the file was proven whole: by its seal as it was opened or recovered, or by a checkpoint that sealed it.
  /// A failure of the library on a file that was not is told as damage.
  std::atomic<bool> proven_ = false;
};

/// The most memory that one open graph may take for its pages and for merging its log into its file, read from
/// GRAPH_MEMORY_LIMIT_MB at start-up; 4 GiB unless set. Safe from many threads; a graph open already keeps what it had.
void set_graph_memory_limit(std::uint64_t bytes);

/// Throws GraphError when another process has the file open. This process must not have it open.
void require_unused_elsewhere(const Path& path);

}  // namespace orrivane
