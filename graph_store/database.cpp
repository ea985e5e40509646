#include "graph_store/database.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <lbug.hpp>
#include <unistd.h>

#include "graph_store/read_apart.h"
#include "graph_store/seal.h"
#include "support/console.h"
#include "support/files.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using lbug::common::LogicalType;
using lbug::common::LogicalTypeID;
using lbug::common::NestedVal;
using lbug::common::Value;
using Bindings = std::unordered_map<std::string, std::unique_ptr<Value>>;

constexpr std::uint64_t MAX_DATABASE_BYTES = 1ULL << 35;
/// The least that a graph's buffer pool holds unless the limit is lower, which fits a graph of tens of thousands of
/// Leaves.
constexpr std::uint64_t LEAST_POOL_BYTES = 256ULL << 20;
/// The pool of the database in memory on which the library's parser is first used.
constexpr std::uint64_t WARMING_POOL_BYTES = 16ULL << 20;
/// A merge of the log rewrites a changed column of a group of rows whole, and holds it twice in the pool meanwhile,
/// with the rows of the log: so much for each byte of the file, and of the log.
constexpr std::uint64_t MERGE_BYTES_PER_FILE_BYTE = 2;
constexpr std::uint64_t MERGE_BYTES_PER_LOG_BYTE = 4;
/// A graph is opened with room to grow to twice what its merge needs now before it is opened again with more.
constexpr std::uint64_t POOL_TIMES_NEED = 2;
constexpr std::uint64_t DEFAULT_GRAPH_MEMORY_LIMIT = 4ULL << 30;
/// What the library needs to read a graph at all, whatever the limit says.
constexpr std::uint64_t SMALLEST_POOL_BYTES = 16ULL << 20;
/// What is written but not yet merged into the file is held in memory too, several times the log's size, so a database
/// merges its log once the log holds this much: every few hundred turns of one person. The store merges it, not the
/// library, whose merge inside a commit would write the file's pages before the seal could be taken off.
constexpr std::uint64_t LOG_BYTES_BEFORE_CHECKPOINT = 2ULL << 20;
constexpr std::size_t MAX_PREPARED_STATEMENTS = 1000;
/// What the library says as it refuses to apply a checkpoint that does not leave the file its seal says.
constexpr std::string_view NOT_AS_ITS_SEAL_SAYS = "the pages are not as the checkpoint that sealed them left them";
/// Connections that read beside the main one, each made when reads first overlap. Each holds its own prepared
/// statements.
constexpr std::size_t MAX_READERS = 8;

std::atomic<std::uint64_t> graph_memory_limit{DEFAULT_GRAPH_MEMORY_LIMIT};

std::uint64_t size_or_zero(const Path& file) {
  std::error_code missing;
  const std::uintmax_t size = fs::file_size(file, missing);
  return missing ? 0 : size;
}

/// What merging the log into the file at `path` may take of the pool, as the two are now.
std::uint64_t memory_of_a_merge(const Path& path) {
  return MERGE_BYTES_PER_FILE_BYTE * size_or_zero(path) + MERGE_BYTES_PER_LOG_BYTE * size_or_zero(log_path_of(path));
}

/// The pool that the graph at `path` is opened with: room for its merge to grow, within the limit.
std::uint64_t pool_for(const Path& path) {
  const std::uint64_t limit = std::max(graph_memory_limit.load(), SMALLEST_POOL_BYTES);
  const std::uint64_t wanted = std::max(POOL_TIMES_NEED * memory_of_a_merge(path), LEAST_POOL_BYTES);
  return std::min(wanted, limit) / (1 << 20) * (1 << 20);
}

std::unique_ptr<Value> to_database(const GraphValue& value);

std::unique_ptr<Value> list_to_database(const GraphValue& list) {
  const bool has_fractions = std::ranges::any_of(list, &GraphValue::is_number_float);
  std::vector<std::unique_ptr<Value>> items;
  for (const GraphValue& item : list) {
    items.push_back(has_fractions && item.is_number() ? to_database(item.get<double>()) : to_database(item));
    if (items.back()->getDataType() != items.front()->getDataType()) {
      throw GraphError("The items of a list parameter must all be of one type");
    }
  }
  LogicalType item_type = items.empty() ? LogicalType::STRING() : items.front()->getDataType().copy();
  return std::make_unique<Value>(LogicalType::LIST(std::move(item_type)), std::move(items));
}

std::unique_ptr<Value> map_to_database(const GraphValue& map) {
  std::vector<lbug::common::StructField> fields;
  std::vector<std::unique_ptr<Value>> members;
  for (const auto& [key, member] : map.items()) {
    members.push_back(to_database(member));
    fields.emplace_back(key, members.back()->getDataType().copy());
  }
  return std::make_unique<Value>(LogicalType::STRUCT(std::move(fields)), std::move(members));
}

std::unique_ptr<Value> to_database(const GraphValue& value) {
  if (value.is_string()) return std::make_unique<Value>(LogicalType::STRING(), value.get<std::string>());
  if (value.is_boolean()) return std::make_unique<Value>(value.get<bool>());
  if (value.is_number_integer()) return std::make_unique<Value>(value.get<std::int64_t>());
  if (value.is_number()) return std::make_unique<Value>(value.get<double>());
  if (value.is_array()) return list_to_database(value);
  if (value.is_object()) return map_to_database(value);
  return std::make_unique<Value>(Value::createNullValue());
}

GraphValue from_database(const Value& value) {
  if (value.isNull()) return nullptr;
  switch (value.getDataType().getLogicalTypeID()) {
    case LogicalTypeID::STRING:
      return value.getValue<std::string>();
    case LogicalTypeID::BOOL:
      return value.getValue<bool>();
    case LogicalTypeID::INT64:
      return value.getValue<std::int64_t>();
    case LogicalTypeID::DOUBLE:
      return value.getValue<double>();
    case LogicalTypeID::INT128:  // A sum of integers.
      return std::stoll(value.toString());
    case LogicalTypeID::LIST: {
      GraphValue list = Json::array();
      for (std::uint32_t index = 0; index < NestedVal::getChildrenSize(&value); ++index) {
        list.push_back(from_database(*NestedVal::getChildVal(&value, index)));
      }
      return list;
    }
    case LogicalTypeID::NODE:
    case LogicalTypeID::REL:
    case LogicalTypeID::STRUCT: {
      GraphValue map = Json::object();
      std::uint32_t index = 0;
      for (const std::string& name : lbug::common::StructType::getFieldNames(value.getDataType())) {
        map[name] = from_database(*NestedVal::getChildVal(&value, index++));
      }
      return map;
    }
    default:
      return value.toString();
  }
}

KuzuResult _to_rows(lbug::main::QueryResult& result) {
  const auto columns = std::make_shared<const std::vector<std::string>>(result.getColumnNames());
  std::vector<Row> rows;
  while (result.hasNext()) {
    const auto tuple = result.getNext();
    std::vector<GraphValue> cells;
    cells.reserve(columns->size());
    for (std::uint32_t index = 0; index < columns->size(); ++index) cells.push_back(from_database((*tuple)[index]));
    rows.emplace_back(columns, std::move(cells));
  }
  return KuzuResult(std::move(rows));
}

Bindings bind(const Params& params) {
  Bindings bindings;
  for (const auto& [name, value] : params) bindings[name] = to_database(value);
  return bindings;
}

/// A prepared statement is tied to the names and types of its parameters as well as to its text.
std::string statement_key(std::string_view cypher, const Params& params, const Bindings& bindings) {
  std::string key(cypher);
  for (const auto& [name, value] : params) key += '\0' + name + ':' + bindings.at(name)->getDataType().toString();
  return key;
}

/// The descriptors by which this process has `file` open.
std::vector<int> descriptors_of(const Path& file) {
  std::vector<int> descriptors;
  std::error_code ignored;
  for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd", ignored)) {
    if (fs::read_symlink(descriptor, ignored) == file) descriptors.push_back(std::stoi(descriptor.path().filename()));
  }
  return descriptors;
}

/// After a failed write the library still holds the rest of the refused record, and writes it from a destructor,
/// where a second failure would end the process. So its log is pointed at /dev/null before it is let go.
void disconnect_log(const Path& log) {
  for (const int descriptor : descriptors_of(log)) {
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup3(nowhere, descriptor, O_CLOEXEC);
    ::close(nowhere);
  }
}

/// Whether the library found what it read of the file not whole. What it says of a statement (its text, its types, a
/// constraint, the files, the memory) begins with the kind of its exception ("Runtime exception: "); what it throws
/// when its own checks of what it read fail ("Assertion failed in file …"), or when the standard library's do
/// ("unordered_map::at"), begins with no kind. A key that its index misses and its table holds is the one such fault
/// that it tells as a statement's: a MERGE never meets a key twice in a whole file. A bad allocation, or a pool that
/// cannot hold what a statement reads, is the memory running out in a file proven whole; in one that no seal proves
/// whole (`proven`), it is a size read from a page that is wrong.
bool met_a_file_not_whole(std::string_view message, std::string_view cypher, bool proven) {
  if (!proven && text::contains(message, "Buffer manager exception")) return true;
  const std::size_t kind_ends = message.find(": ");
  const bool of_a_kind = kind_ends != std::string_view::npos && message.substr(0, kind_ends).ends_with(" exception");
  if (!of_a_kind) return message != std::string_view(std::bad_alloc().what()) || !proven;
  return text::contains(message, "Reading past the end of the file") ||
         (text::contains(message, "Found duplicated primary key value") &&
          text::contains(text::upper(cypher), "MERGE"));
}

/// What the system answered to the call that failed, in its own words ("No space left on device"), as the library's
/// message reports it; empty where it reports none. The library's own words and the paths of its files stay in the
/// log.
std::string what_the_system_said(std::string_view message) {
  std::string_view said;
  for (int code = 1; code < 256; ++code) {
    const char* reason = ::strerrordesc_np(code);
    if (reason != nullptr && std::string_view(reason).size() > said.size() && text::contains(message, reason)) {
      said = reason;
    }
  }
  return said.empty() ? "" : fmt::format(" ({})", said);
}

/// Says in the log what the library said of a failure that the person is told of in the store's words.
void log_what_the_library_said(const Path& path, std::string_view message) {
  console::line("[LADYBUG]: The database of {} said: {}", path.string(), message);
}

/// A failed statement, as the caller is to see it. A failure to read or write the files, a checkpoint that failed in
/// any way, and a commit that failed on its way to the log (out of memory, say) leave the database in memory unlike its
/// files: it must be dropped, and the next statement opens the files again, which hold everything acknowledged and
/// nothing of the failed commit. A file that is not whole is told as damaged, in the store's words, and dropped too.
/// Only what the library says of the statement itself (a parse error, a type, a constraint) leaves it in use, and is
/// told in its words.
[[noreturn]] void reject(const Path& path, std::string_view cypher, const std::string& message, bool checkpointing,
                         bool proven) {
  std::string_view cause = message;
  bool unlike_its_files = checkpointing;
  for (const std::string_view failed : {"Checkpoint failed: ", "Commit failed: "}) {
    if (!cause.starts_with(failed)) continue;
    cause.remove_prefix(failed.size());
    unlike_its_files = true;
  }
  // A checkpoint that found the file changed since its seal, as it read the file to seal it again.
  if (text::contains(cause, NOT_AS_ITS_SEAL_SAYS)) {
    disconnect_log(log_path_of(path));
    log_what_the_library_said(path, message);
    throw DamagedGraphError(seal::damaged(path, "its pages are not as its last checkpoint left them"));
  }
  const bool files = cause.starts_with("IO exception");
  // A read that the system answered, but with the file ended where the library looked for a page, met a file that is
  // not whole rather than a failing disk.
  if (files && !unlike_its_files && text::contains(cause, "Cannot read from file") &&
      !text::contains(cause, "numBytesRead: -1")) {
    disconnect_log(log_path_of(path));
    throw DamagedGraphError(seal::damaged_as_the_library_read_it(path));
  }
  if (files || unlike_its_files) {
    disconnect_log(log_path_of(path));
    log_what_the_library_said(path, message);
    const std::string said = what_the_system_said(cause);
    // A page that could not be read says nothing of the space on the disk.
    if (!unlike_its_files && text::contains(cause, "Cannot read from file")) {
      throw StorageError(
          fmt::format("Cannot read the graph {}: a page of its file could not be read{}", path.string(), said));
    }
    if (files)
      throw StorageError(fmt::format("Cannot write to the graph {} (is the disk full?){}", path.string(), said));
    if (text::contains_any(cause, std::array<std::string_view, 2>{"bad_alloc", "allocate memory"})) {
      throw StorageError(fmt::format("Cannot write to the graph {}: the memory ran out", path.string()));
    }
    throw StorageError(
        fmt::format("Cannot write to the graph {}: the database could not finish the write{}", path.string(), said));
  }
  if (met_a_file_not_whole(cause, cypher, proven)) {
    disconnect_log(log_path_of(path));
    log_what_the_library_said(path, message);
    throw DamagedGraphError(seal::damaged_as_the_library_read_it(path));
  }
  // The statement is undone; the database is opened again, with more memory where its file has grown.
  if (text::contains(cause, "Buffer manager exception")) {
    log_what_the_library_said(path, message);
    throw StorageError(fmt::format("The graph {} needs more memory than it was given", path.string()));
  }
  throw GraphError(message);
}

/// Moves a count on as a change begins and again as it ends, however it ends.
class ChangeUnderWay {
 public:
  explicit ChangeUnderWay(std::atomic<std::uint64_t>* count) : count_(count) {
    if (count_ != nullptr) ++*count_;
  }
  ~ChangeUnderWay() {
    if (count_ != nullptr) ++*count_;
  }
  ChangeUnderWay(const ChangeUnderWay&) = delete;
  ChangeUnderWay& operator=(const ChangeUnderWay&) = delete;

 private:
  std::atomic<std::uint64_t>* count_;
};

enum class Replay { STRICT, UP_TO_THE_DAMAGE };

std::unique_ptr<lbug::main::Database> open_file(const Path& path, Replay replay, std::uint64_t pool) {
  lbug::main::SystemConfig config(pool, /*maxNumThreads=*/1);
  config.maxDBSize = MAX_DATABASE_BYTES;
  config.forceCheckpointOnClose = false;
  config.autoCheckpoint = false;
  config.throwOnWalReplayFailure = replay == Replay::STRICT;
  return std::make_unique<lbug::main::Database>(path.string(), config);
}

/// The library's first statement in a process takes some 10 ms, whatever it is and whichever file it reads: the first
/// use of its parser. That is spent once, on a database of its own in memory, on a thread beside the first file's check
/// of its seal, which reads the whole file meanwhile. The thread is joined as the process ends, before the library's
/// own state is.
void warm_the_library_once() {
  struct Warming {
    std::thread thread{[] {
      try {
        lbug::main::SystemConfig config(WARMING_POOL_BYTES, /*maxNumThreads=*/1);
        config.maxDBSize = WARMING_POOL_BYTES;
        lbug::main::Database database(":memory:", config);
        lbug::main::Connection(&database).query("RETURN 1");
      } catch (const std::exception&) {
        // Only time is lost: the first statement on a file pays for the parser.
      }
    }};
    ~Warming() { thread.join(); }
  };
  static Warming warming;
}

Path unused_name(const Path& log, std::string_view reason) {
  for (std::int64_t stamp = _now_ms();; ++stamp) {
    Path name = paths::with_suffix(log, fmt::format(".{}-{}", reason, stamp));
    if (!fs::exists(name)) return name;
  }
}

void set_stray_log_aside(const Path& log) {
  const Path aside = unused_name(log, "stray");
  fs::rename(log, aside);
  console::line("[LADYBUG]: A log without its database was moved to {}", aside.string());
}

/// Opening past the damage cuts the log off there, so a copy is made first. It stays only if the log was the trouble.
std::unique_ptr<lbug::main::Database> open_with_damaged_log(const Path& path, const Path& log, std::uint64_t pool) {
  const Path copy = unused_name(log, "damaged");
  try {
    fs::copy_file(log, copy);
    auto database = open_file(path, Replay::UP_TO_THE_DAMAGE, pool);
    console::line(
        "[LADYBUG]: The log of {} is damaged, as after a crash in mid-write. Every write before the damage was "
        "recovered, and the log as it was is kept at {}",
        path.string(), copy.string());
    return database;
  } catch (const std::exception&) {
    std::error_code ignored;
    if (fs::file_size(copy, ignored) <= fs::file_size(log, ignored) && fs::exists(log)) fs::remove(copy, ignored);
    throw;
  }
}

/// Whether an open that failed met a fault of the files themselves, rather than the disk full or failing, the memory
/// short, or a log written for another file, each of which leaves the files as whole as they were. It is given what
/// the open threw, whose type may be lost on the way.
bool met_a_damaged_file(std::string_view message) {
  return !message.starts_with("IO exception") && message != std::string_view(std::bad_alloc().what()) &&
         !text::contains(message, "Buffer manager exception") &&
         !text::contains(message, "the file is older than its log") &&
         !text::contains(message, "the file is not the one that its log");
}

/// What a person is told of a step of an open or a write (a merge of the log into the file, or the recovery of what the
/// log holds) of the graph at `path` that failed so, with a pool of `pool` bytes: the rest of a sentence that names the
/// graph. What the library said goes to the log.
std::string not_done(const Path& path, std::string_view step, std::string_view noun, std::string_view failure,
                     std::uint64_t pool) {
  std::string_view cause = failure;
  for (const std::string_view failed : {"Checkpoint failed: ", "Commit failed: "}) {
    if (cause.starts_with(failed)) cause.remove_prefix(failed.size());
  }
  log_what_the_library_said(path, failure);
  const std::string kept =
      "Every acknowledged write is kept in its log, which is left as it is, and the graph opens with them all";
  if (text::contains_any(
          cause, std::array<std::string_view, 4>{"Unable to allocate memory", "bad_alloc", "Cannot allocate memory",
                                                 "Buffer manager exception"})) {
    if (pool >= graph_memory_limit) {
      return fmt::format(
          "{}: the {} needs more memory than the store may give one graph ({} MB, GRAPH_MEMORY_LIMIT_MB in "
          "orrivane_config). {} once that limit is raised and the program started again.",
          step, noun, pool >> 20, kept);
    }
    return fmt::format("{}, as the memory ran out. {} once there is more.", step, kept);
  }
  const std::string said = what_the_system_said(cause);
  if (text::contains(cause, "No space left on device")) {
    return fmt::format("{}, as the disk is full{}. {} once there is room.", step, said, kept);
  }
  return fmt::format("{}{}. {} once its disk can be written.", step, said, kept);
}

std::string not_merged(const Path& path, std::string_view failure, std::uint64_t pool) {
  return not_done(path, "its log could not be merged into its file", "merge", failure, pool);
}

/// Whether a strict open that failed found its log damaged.
bool found_the_log_damaged(const std::exception& error) {
  return dynamic_cast<const std::bad_alloc*>(&error) == nullptr && met_a_damaged_file(error.what());
}

/// Makes a new graph's file under a name of its own and puts it at `path` only once the library has written its header
/// there, so that a file at a graph's path always holds one: an empty or cut file there is damage, never a graph whose
/// making a kill or a full disk cut short, and what such a making left is cleared by the next.
void make_file(const Path& path) {
  const Path making = path.parent_path() / fmt::format(".{}.making", path.filename().string());
  for (const Path& left : {making, log_path_of(making), shadow_path_of(making), page_digests_path_of(making)})
    fs::remove(left);
  ::close(::open(making.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));  // For its owner alone, as its log will be.
  try {
    open_file(making, Replay::STRICT, LEAST_POOL_BYTES).reset();
  } catch (const std::exception&) {
    std::error_code unknown;
    for (const Path& left : {making, log_path_of(making), shadow_path_of(making), page_digests_path_of(making)})
      fs::remove(left, unknown);
    throw;
  }
  fs::rename(making, path);
}

std::unique_ptr<lbug::main::Database> open_or_recover(const Path& path, std::uint64_t pool) {
  const Path log = log_path_of(path);
  files::create_folders(path.parent_path());
  if (!fs::exists(path)) {
    if (fs::exists(log)) set_stray_log_aside(log);
    make_file(path);
  }
  try {
    return open_file(path, Replay::STRICT, pool);
  } catch (const std::exception& error) {
    if (!fs::exists(log) || !found_the_log_damaged(error)) throw;
    return open_with_damaged_log(path, log, pool);
  }
}

/// A few threads of the store's own, on which the files are opened. What an opening allocates comes from the heap of
/// the thread that opens, and a handler's thread is new, with an empty heap: on these, an opening reuses what a file
/// closed before it gave back, where 200 handlers opening at once each had some 3 MB of fresh memory faulted in.
class Openers {
 public:
  /// Runs `open` on one of them, and waits for it. What `open` throws comes back as a std::runtime_error with its
  /// message: the exception itself stays on the thread that threw it, which is the one to free it.
  void run(const std::function<void()>& open) {
    std::optional<std::string> failure;
    std::packaged_task<void()> task([&] {
      try {
        open();
      } catch (const std::exception& error) {
        failure = error.what();
      }
    });
    std::future<void> done = task.get_future();
    {
      const std::lock_guard held(mutex_);
      queue_.push_back(std::move(task));
      if (idle_ == 0 && threads_ < MAX_THREADS) {
        ++threads_;
        std::thread([this] { serve(); }).detach();
      }
    }
    queued_.notify_one();
    done.get();
    if (failure) throw std::runtime_error(*failure);
  }

 private:
  static constexpr std::size_t MAX_THREADS = 8;

  [[noreturn]] void serve() {
    std::unique_lock held(mutex_);
    for (;;) {
      ++idle_;
      queued_.wait(held, [this] { return !queue_.empty(); });
      --idle_;
      std::packaged_task<void()> task = std::move(queue_.front());
      queue_.pop_front();
      held.unlock();
      task();
      held.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::packaged_task<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

Openers& openers() {
  static auto* const instance = new Openers;  // Never destroyed: its threads wait on it until the process ends.
  return *instance;
}

using Prepared = std::unordered_map<std::string, std::unique_ptr<lbug::main::PreparedStatement>>;

/// The statement's first word, in capitals.
std::string first_word(std::string_view cypher) {
  const std::size_t start = std::min(cypher.size(), cypher.find_first_not_of(" \t\r\n"));
  const std::string_view rest = cypher.substr(start);
  const auto letters =
      std::ranges::find_if_not(rest, [](char byte) { return std::isalpha(static_cast<unsigned char>(byte)); });
  return text::upper(rest.substr(0, static_cast<std::size_t>(letters - rest.begin())));
}

/// Whether the text is a query, by how it begins. The library counts a merge of the log and the bounds of a
/// transaction as statements that only read, so only a query is taken at its word.
bool is_query(std::string_view cypher) {
  return text::is_one_of(first_word(cypher), {"MATCH", "OPTIONAL", "WITH", "UNWIND", "RETURN"});
}

/// Whether the statement may write to the file itself, outside a checkpoint: a column added with a default text has
/// its values' pages written at once.
bool writes_outside_a_checkpoint(std::string_view cypher) { return first_word(cypher) == "ALTER"; }

/// The prepared statement for `key` on `connection`, prepared now if it is new. Nothing when the library refuses it,
/// with its reason in `refusal`.
lbug::main::PreparedStatement* prepared_on(lbug::main::Connection& connection, Prepared& statements,
                                           const std::string& key, std::string_view cypher, const Params& params,
                                           std::string& refusal) {
  auto prepared = statements.find(key);
  if (prepared == statements.end()) {
    auto statement = connection.prepareWithParams(cypher, bind(params));
    if (!statement->isSuccess()) {
      refusal = statement->getErrorMessage();
      return nullptr;
    }
    prepared = statements.emplace(key, std::move(statement)).first;
  }
  return prepared->second.get();
}

}  // namespace

struct Database::Reader {
  std::unique_ptr<lbug::main::Connection> connection;
  Prepared statements;
};

/// The descriptor by which the library reads and writes the database's file, which the seal is read and written by
/// too: a descriptor of the store's own would lose the library's lock on the file as it closed, and would take one
/// more descriptor for each open file. A file that the library opened by no descriptor that can be found gets one of
/// the store's own, closed only after the library has let go of the file.
class SealedFile {
 public:
  SealedFile() = default;
  ~SealedFile() {
    if (owned_) ::close(file_);
  }
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;

  void find(const Path& path) {
    const std::vector<int> library = descriptors_of(path);
    if (!library.empty()) {
      file_ = library.front();
      return;
    }
    file_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
    owned_ = true;
  }
  int get() const { return file_; }

 private:
  int file_ = -1;
  bool owned_ = false;
};

struct Database::Handles {
  SealedFile file;  ///< First, so that it is closed last.
  std::unique_ptr<lbug::main::Database> database;
  std::unique_ptr<lbug::main::Connection> connection;
  Prepared statements;
  std::mutex readers_mutex;
  /// The statements that the main connection found to be queries that only read, by their keys: the only ones that
  /// go beside, so that a connection beside never prepares a write, which the library binds in a write transaction.
  std::unordered_set<std::string> reads;  ///< Under `readers_mutex`.
  std::condition_variable reader_given_back;
  std::vector<std::unique_ptr<Reader>> idle_readers;  ///< Under `readers_mutex`.
  std::size_t readers = 0;                            ///< How many were made, under `readers_mutex`.
};

Database::Database(const Path& path, std::atomic<std::uint64_t>* changes)
    : path_(path), changes_(changes), handles_(std::make_unique<Handles>()) {
  require_unused_elsewhere(path);
  warm_the_library_once();
  const seal::Found found = seal::check(path);
  pool_ = pool_for(path);
  // A file that nothing proves whole reaches the library only once a process of its own has read it all.
  if (found == seal::Found::EARLIER) read_apart::prove(path, pool_);
  try {
    const auto open = [&] {
      handles_->database = open_or_recover(path, pool_);
      handles_->connection = std::make_unique<lbug::main::Connection>(handles_->database.get());
    };
    // The library's table of a larger pool's pages is more than an opener's heap keeps once the file is closed, so
    // there it would be fresh memory at every open: such a graph is opened on the thread that asks.
    if (pool_ > LEAST_POOL_BYTES) {
      open();
    } else {
      openers().run(open);
    }
    handles_->file.find(path);
    remember_the_file();
    remove_unfinished_page_digests(path);
    // A file of an earlier build that was read whole apart is proven whole only once its first checkpoint seals it.
    proven_ = found == seal::Found::WHOLE || found == seal::Found::RECOVERING;
  } catch (const std::exception& error) {
    // What the library says of a file that it could not read is in its own words, which tell nobody what to do.
    if (found != seal::Found::NO_FILE && text::contains(error.what(), NOT_AS_ITS_SEAL_SAYS)) {
      throw DamagedGraphError(seal::damaged(path, "its pages are not as its last checkpoint left them"));
    }
    if (found != seal::Found::NO_FILE && met_a_damaged_file(error.what())) {
      throw DamagedGraphError(seal::damaged_as_the_library_read_it(path));
    }
    // A file that no seal proves whole may hold a wrong size on a page, which the library tries to allocate. A file of
    // an earlier build was read apart with the same pool, so what outgrew it here was no want of memory either.
    const bool bad_allocation = error.what() == std::string_view(std::bad_alloc().what());
    const bool pool_short = text::contains(error.what(), "Buffer manager exception");
    if ((found == seal::Found::UNSEALED && bad_allocation) ||
        (found == seal::Found::EARLIER && (bad_allocation || pool_short))) {
      log_what_the_library_said(path, error.what());
      throw DamagedGraphError(seal::damaged_as_the_library_read_it(path));
    }
    // The library replays the log into its pool; where the pool is short, the log is kept for an open with more.
    if (bad_allocation || pool_short) {
      throw StorageError(
          fmt::format("Cannot open the graph {}: {}", path.string(),
                      not_done(path, "the writes in its log could not be recovered", "recovery", error.what(), pool_)));
    }
    if (std::string_view(error.what()).starts_with("IO exception")) {
      log_what_the_library_said(path, error.what());
      throw StorageError(fmt::format("Cannot open the graph {}: its files could not be opened or written{}",
                                     path.string(), what_the_system_said(error.what())));
    }
    std::string message = fmt::format("Cannot open the graph {}: {}", path.string(), error.what());
    // As when a backup was copied back over the file, and the log and the shadow file of the writes made since stayed
    // beside it.
    if (text::contains(message, "the file is older than its log") ||
        text::contains(message, "the file is not the one that its log")) {
      message += fmt::format(
          " If the file was put back from a backup, the files beside it hold writes made after that backup: to read "
          "the graph as the backup holds it, close the service and the terminal, move {} and {} out of its folder and "
          "open the graph again.",
          log_path_of(path).string(), shadow_path_of(path).string());
    }
    throw StorageError(message);
  }
  // A log that a stop left long is merged before the graph is used, and a graph whose log can't be merged is not used:
  // each open would replay it, longer each time.
  if (const std::optional<std::string> failure = merge_a_long_log()) {
    disconnect_log(log_path_of(path_));
    throw StorageError(fmt::format("Cannot open the graph {}: {}", path_.string(), not_merged(path_, *failure, pool_)));
  }
}

Database::~Database() = default;

void Database::hold_to_its_seal() {
  std::optional<seal::Description> known;
  {
    const std::lock_guard held(handles_->readers_mutex);
    known = known_;
  }
  try {
    seal::hold_to_its_seal(handles_->file.get(), path_, known);
  } catch (const StorageError&) {
    // The log keeps every write, for an open of the file once it is put right; this database is not used again.
    disconnect_log(log_path_of(path_));
    throw;
  }
  const std::lock_guard held(handles_->readers_mutex);
  known_ = known;
}

void Database::remember_the_file() {
  const seal::Description now = seal::describe(handles_->file.get());
  const std::lock_guard held(handles_->readers_mutex);
  known_ = now;
}

bool Database::still_as_known() const {
  const seal::Description now = seal::describe(handles_->file.get());
  const std::lock_guard held(handles_->readers_mutex);
  return known_ == now;
}

Database::Answer::Answer(std::unique_ptr<lbug::main::QueryResult> result) : result_(std::move(result)) {}
Database::Answer::Answer(Answer&&) noexcept = default;
Database::Answer& Database::Answer::operator=(Answer&&) noexcept = default;
Database::Answer::~Answer() = default;

KuzuResult Database::Answer::rows() && {
  const std::unique_ptr<lbug::main::QueryResult> result = std::move(result_);
  return _to_rows(*result);
}

KuzuResult Database::execute(std::string_view cypher, const Params& params,
                             const std::function<void()>& before_a_write) {
  const std::unique_ptr<lbug::main::QueryResult> result = run(cypher, params, before_a_write, false);
  try {
    return _to_rows(*result);
  } catch (const std::exception& error) {
    // The rows are read from the file as they are made.
    reject(path_, cypher, error.what(), false, proven_);
  }
}

Database::Answer Database::answer(std::string_view cypher, const Params& params,
                                  const std::function<void()>& before_a_write) {
  return Answer(run(cypher, params, before_a_write, true));
}

std::unique_ptr<lbug::main::QueryResult> Database::run(std::string_view cypher, const Params& params,
                                                       const std::function<void()>& before_a_write, bool reads_only) {
  // The library trusts each page that it reads, and ends the process at a wrong one: a file changed on the disk since
  // it was last found whole or sealed is held to its seal before any statement reads it.
  hold_to_its_seal();
  Bindings bindings = bind(params);
  const std::string key = statement_key(cypher, params, bindings);
  // Preparing a write binds it in a write transaction, whose commit may merge the log: a statement not seen before
  // counts as a write until it is known.
  if (before_a_write && !handles_->statements.contains(key)) before_a_write();
  std::string refusal;
  const bool checkpointing = cypher == "CHECKPOINT";
  // What the library throws rather than answers, a bad allocation say, is read as what it answers.
  lbug::main::PreparedStatement* prepared = nullptr;
  try {
    prepared = prepared_on(*handles_->connection, handles_->statements, key, cypher, params, refusal);
  } catch (const std::exception& error) {
    reject(path_, cypher, error.what(), checkpointing, proven_);
  }
  if (prepared == nullptr) reject(path_, cypher, refusal, checkpointing, proven_);
  const bool reads = prepared->isReadOnly() && is_query(cypher);
  if (reads_only && !reads) throw std::logic_error(fmt::format("Not a query that only reads: {}", cypher));
  if (reads) {
    const std::lock_guard held(handles_->readers_mutex);
    handles_->reads.insert(key);
  } else if (before_a_write) {
    before_a_write();
  }
  // A column added writes to the file outside a checkpoint, so its seal comes off first.
  const bool writes_the_file = writes_outside_a_checkpoint(cypher);
  if (writes_the_file) {
    try {
      seal::unseal(handles_->file.get());
    } catch (const std::exception& error) {
      throw StorageError(fmt::format("Cannot write to the graph {}: {}", path_.string(), error.what()));
    }
  }
  // A merge of the log changes how the graph is kept, not what it reads.
  const ChangeUnderWay change(reads || checkpointing ? nullptr : changes_);
  std::unique_ptr<lbug::main::QueryResult> result;
  try {
    result = handles_->connection->executeWithParams(prepared, std::move(bindings));
  } catch (const std::exception& error) {
    reject(path_, cypher, error.what(), checkpointing, proven_);
  }
  if (!result->isSuccess()) reject(path_, cypher, result->getErrorMessage(), checkpointing, proven_);
  // A checkpoint sealed what it left, having proven the pages that it did not write, and a column added left a file
  // without a seal.
  if (checkpointing || writes_the_file) remember_the_file();
  if (checkpointing) proven_ = true;
  // The commit is in the log; the checkpoint that its size started is not, and it leaves the database in memory
  // unlike its files, as any failed checkpoint does.
  std::optional<std::string> failure = handles_->database->takeCheckpointFailureAfterCommit();
  if (failure && text::contains(*failure, NOT_AS_ITS_SEAL_SAYS)) {
    disconnect_log(log_path_of(path_));
    log_what_the_library_said(path_, *failure);
    throw DamagedGraphError(seal::damaged(path_, "its pages are not as its last checkpoint left them"));
  }
  if (!failure && !reads && !checkpointing) failure = merge_a_long_log();
  if (failure) {
    disconnect_log(log_path_of(path_));
    spoiled_ = not_merged(path_, *failure, pool_);
    console::line(
        "[LADYBUG]: The write to {} was kept, but the checkpoint that it started failed; the graph will be opened "
        "again from its files",
        path_.string());
  }
  return result;
}

bool Database::outgrown() const { return pool_ < graph_memory_limit && memory_of_a_merge(path_) > pool_; }

std::optional<std::string> Database::merge_a_long_log() {
  std::error_code unknown;
  if (fs::file_size(log_path_of(path_), unknown) < LOG_BYTES_BEFORE_CHECKPOINT || unknown) return std::nullopt;
  // The next open has room for the merge, which here might fail for want of it.
  if (outgrown()) {
    wants_more_memory_ = true;
    return std::nullopt;
  }
  hold_to_its_seal();
  std::string failure;
  try {
    const auto merged = handles_->connection->query("CHECKPOINT");
    if (merged->isSuccess()) {
      remember_the_file();
      proven_ = true;
      return std::nullopt;
    }
    failure = merged->getErrorMessage();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The file changed since its seal, as the merge read it: it is damaged, and the log keeps every write.
  if (text::contains(failure, NOT_AS_ITS_SEAL_SAYS)) {
    disconnect_log(log_path_of(path_));
    log_what_the_library_said(path_, failure);
    throw DamagedGraphError(seal::damaged(path_, "its pages are not as its last checkpoint left them"));
  }
  return failure;
}

std::optional<KuzuResult> Database::read_beside(std::string_view cypher, const Params& params) {
  // A file changed on the disk since it was known is held to its seal by the main connection first.
  if (!still_as_known()) return std::nullopt;
  Bindings bindings = bind(params);
  const std::string key = statement_key(cypher, params, bindings);
  std::unique_ptr<Reader> reader;
  {
    std::unique_lock held(handles_->readers_mutex);
    if (!handles_->reads.contains(key)) return std::nullopt;
    handles_->reader_given_back.wait(
        held, [&] { return !handles_->idle_readers.empty() || handles_->readers < MAX_READERS; });
    if (!handles_->idle_readers.empty()) {
      reader = std::move(handles_->idle_readers.back());
      handles_->idle_readers.pop_back();
    } else {
      ++handles_->readers;
    }
  }
  const auto give_back = [&] {
    {
      const std::lock_guard held(handles_->readers_mutex);
      if (reader) {
        handles_->idle_readers.push_back(std::move(reader));
      } else {
        --handles_->readers;
      }
    }
    handles_->reader_given_back.notify_one();
  };
  try {
    if (!reader) {
      reader = std::make_unique<Reader>();
      reader->connection = std::make_unique<lbug::main::Connection>(handles_->database.get());
    } else if (reader->statements.size() > MAX_PREPARED_STATEMENTS) {
      reader->statements.clear();
      reader->connection = std::make_unique<lbug::main::Connection>(handles_->database.get());
    }
    std::string refusal;
    auto* prepared = prepared_on(*reader->connection, reader->statements, key, cypher, params, refusal);
    std::optional<KuzuResult> rows;
    // A statement that the library refuses is refused again on the main connection, which says why.
    if (prepared != nullptr) {
      const auto result = reader->connection->executeWithParams(prepared, std::move(bindings));
      // A read that failed leaves the log alone: only the main connection writes to it.
      if (!result->isSuccess()) refuse_a_read_beside(result->getErrorMessage(), cypher);
      try {
        rows = _to_rows(*result);
      } catch (const std::exception& error) {
        refuse_a_read_beside(error.what(), cypher);
      }
    }
    give_back();
    return rows;
  } catch (...) {
    give_back();
    throw;
  }
}

void Database::refuse_a_read_beside(const std::string& message, std::string_view cypher) const {
  // A page that the library read from the disk and found unlike the digest that the file's seal gave it.
  if (text::contains(message, NOT_AS_ITS_SEAL_SAYS)) {
    log_what_the_library_said(path_, message);
    throw DamagedGraphError(seal::damaged(path_, "its pages are not as its last checkpoint left them"));
  }
  if (met_a_file_not_whole(message, cypher, proven_)) {
    log_what_the_library_said(path_, message);
    throw DamagedGraphError(seal::damaged_as_the_library_read_it(path_));
  }
  throw GraphError(message);
}

void Database::trim_statements() {
  if (handles_->statements.size() <= MAX_PREPARED_STATEMENTS) return;
  // The library frees a prepared statement only with its connection.
  handles_->statements.clear();
  {
    const std::lock_guard held(handles_->readers_mutex);
    handles_->reads.clear();
  }
  handles_->connection = std::make_unique<lbug::main::Connection>(handles_->database.get());
}

void set_graph_memory_limit(std::uint64_t bytes) { graph_memory_limit = bytes; }

void require_unused_elsewhere(const Path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  struct flock holder = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  const bool held = ::fcntl(file, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
  ::close(file);
  if (!held) return;
  throw GraphError(
      fmt::format("The graph {} is open in another program (process {}), such as the Orrivane service or terminal. "
                  "Close that first.",
                  path.string(), holder.l_pid));
}

}  // namespace orrivane
