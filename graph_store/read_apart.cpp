#include "graph_store/read_apart.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <lbug.hpp>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "graph_store/database.h"
#include "graph_store/seal.h"
#include "support/child_process.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane::read_apart {
namespace {

namespace fs = std::filesystem;
using lbug::common::Value;

/// The reader's time: a minute, and a second more for each 8 MB of the file and its log, which it reads a few times
/// over.
constexpr std::chrono::milliseconds LEAST_TIME = std::chrono::seconds(60);
constexpr std::uint64_t BYTES_PER_SECOND = 8ULL << 20;
/// What the reader may hold beside the pages of its pool: the rows of a replayed log several times over, and what the
/// library and its reads hold.
constexpr std::uint64_t MEMORY_PER_BYTE = 2;
constexpr std::uint64_t MEMORY_BESIDE = 256ULL << 20;
/// The library reserves address space for the pages of a file up to the largest that it is told the file may grow to,
/// and for those of its temporary files as much as its pool, or this at least. Its pool's pages lie in them.
constexpr std::uint64_t LEAST_RESERVED = 1ULL << 30;
constexpr std::uint64_t LEAST_RESERVED_FOR_TEMPORARY_PAGES = 256ULL << 20;

std::uint64_t size_or_zero(const Path& file) {
  std::error_code missing;
  const std::uintmax_t size = fs::file_size(file, missing);
  return missing ? 0 : size;
}

/// The bytes of the graph at `path` and of the files beside it.
std::uint64_t bytes_of(const Path& path) {
  return size_or_zero(path) + size_or_zero(log_path_of(path)) + size_or_zero(shadow_path_of(path));
}

/// A folder of the reader's own beside the graph, on the same disk, removed with what it holds as it goes.
class Scratch {
 public:
  explicit Scratch(const Path& graph) {
    static std::atomic<int> made = 0;
    const std::string prefix = fmt::format(".{}.reading-", graph.filename().string());
    // What a process that ended while its reader ran left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(graph.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const pid_t owner = static_cast<pid_t>(std::atoll(name.substr(prefix.size()).c_str()));
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path());
    }
    folder_ = graph.parent_path() / fmt::format("{}{}-{}", prefix, ::getpid(), made++);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const Path& folder() const { return folder_; }

 private:
  Path folder_;
};

[[noreturn]] void refuse(const Path& path, std::string_view what_the_reader_did) {
  console::line("[LADYBUG]: The graph {} of an earlier build was not opened: {}", path.string(), what_the_reader_did);
  throw DamagedGraphError(seal::damaged_as_the_library_read_it(path));
}

/// The smallest power of two that is at least `bytes`: the library takes only such a largest size.
std::uint64_t power_of_two_from(std::uint64_t bytes) {
  std::uint64_t power = 1;
  while (power < bytes) power <<= 1;
  return power;
}

/// The address space that the process has taken so far.
std::uint64_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

/// Holds the process to what it has taken, the address space that the library reserves for its pages and `memory`
/// bytes more: an allocation past that fails, and the library's read with it.
void limit_memory(const lbug::main::SystemConfig& config, std::uint64_t memory) {
  // Each thread's own heap would take 64 MB of address space at once.
  ::mallopt(M_ARENA_MAX, 1);
  const std::uint64_t most = address_space_now() + config.maxDBSize +
                             std::max(config.bufferPoolSize, LEAST_RESERVED_FOR_TEMPORARY_PAGES) + memory;
  const rlimit limit{.rlim_cur = most, .rlim_max = most};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) throw std::system_error(errno, std::generic_category(), "setrlimit");
}

std::unique_ptr<lbug::main::QueryResult> query(lbug::main::Connection& connection, const std::string& statement) {
  auto result = connection.query(statement);
  if (!result->isSuccess()) throw std::runtime_error(result->getErrorMessage());
  return result;
}

/// Stops the reader at what it found that is not as the library wrote it.
[[noreturn]] void not_whole(const std::string& what) { throw std::runtime_error(what); }

/// Reads every value of a row, each made into text so that every page that holds a part of it is read. The library
/// keeps only text that is UTF-8, so text that is not was read from a wrong page.
void read_values(lbug::processor::FlatTuple& tuple) {
  for (lbug::common::idx_t column = 0; column < tuple.len(); ++column) {
    if (!text::is_valid_utf8(tuple.getValue(column)->toString())) not_whole("text that is not UTF-8");
  }
}

std::string name_in_cypher(std::string_view name) { return fmt::format("`{}`", text::replace(name, "`", "``")); }

/// The tables of the graph, each with its kind ("NODE", "REL").
std::vector<std::pair<std::string, std::string>> tables_of(lbug::main::Connection& connection) {
  std::vector<std::pair<std::string, std::string>> tables;
  const auto result = query(connection, "CALL show_tables() RETURN name, type");
  while (result->hasNext()) {
    const auto row = result->getNext();
    tables.emplace_back(row->getValue(0)->toString(), row->getValue(1)->toString());
  }
  return tables;
}

/// The name of the primary key of the node table `table`.
std::string primary_key_of(lbug::main::Connection& connection, const std::string& table) {
  const auto result =
      query(connection, fmt::format("CALL table_info('{}') RETURN *", text::replace(table, "'", "\\'")));
  const std::vector<std::string> columns = result->getColumnNames();
  const auto column = [&](std::string_view name) {
    return static_cast<lbug::common::idx_t>(std::ranges::find(columns, name) - columns.begin());
  };
  while (result->hasNext()) {
    const auto row = result->getNext();
    if (row->getValue(column("primary key"))->getValue<bool>()) return row->getValue(column("name"))->toString();
  }
  throw std::runtime_error("a node table without a primary key: " + table);
}

/// The rows that the node tables hold, by the library's own id of each ("0:12"), which an edge names its ends by.
using Rows = std::unordered_set<std::string>;

/// Reads every row of the node table `table` in the order of its key, as the store's listings read them, and finds
/// each by its key in the table's index, which must give that very row: a key that a wrong page repeats on another
/// row is found on one of them only. A sort holds every value of its rows in the library's pool, so a text that a
/// wrong page makes long beyond what the file could hold is met here rather than by the store's first listing. Adds
/// the table's rows to `rows`.
void read_node_table(lbug::main::Connection& connection, const std::string& table, Rows& rows) {
  const std::string key = primary_key_of(connection, table);
  const auto scanned = query(connection, fmt::format("MATCH (n:{}) RETURN id(n), n.{}, n ORDER BY n.{}",
                                                     name_in_cypher(table), name_in_cypher(key), name_in_cypher(key)));
  auto lookup = connection.prepare(
      fmt::format("MATCH (n:{}) WHERE n.{} = $key RETURN id(n)", name_in_cypher(table), name_in_cypher(key)));
  if (!lookup->isSuccess()) throw std::runtime_error(lookup->getErrorMessage());
  while (scanned->hasNext()) {
    const auto row = scanned->getNext();
    read_values(*row);
    const std::string id = row->getValue(0)->toString();
    if (!rows.insert(id).second) not_whole(fmt::format("a row of {} read twice", table));
    std::unordered_map<std::string, std::unique_ptr<Value>> bound;
    bound.emplace("key", row->getValue(1)->copy());
    const auto found = connection.executeWithParams(lookup.get(), std::move(bound));
    if (!found->isSuccess()) throw std::runtime_error(found->getErrorMessage());
    if (!found->hasNext() || found->getNext()->getValue(0)->toString() != id || found->hasNext()) {
      not_whole(fmt::format("a row of {} that its index does not find by its key", table));
    }
  }
}

/// The digests of the edges that `pattern` matches, each of its ends and its properties, sorted: the edges of a rel
/// table as read from their sources' end or from their targets'. Each end must be a row of `rows`.
std::vector<std::size_t> edges_of(lbug::main::Connection& connection, const std::string& pattern, const Rows& rows) {
  std::vector<std::size_t> edges;
  const auto result = query(connection, fmt::format("MATCH {} RETURN id(a), id(b), r", pattern));
  while (result->hasNext()) {
    const auto row = result->getNext();
    read_values(*row);
    const std::string from = row->getValue(0)->toString();
    const std::string to = row->getValue(1)->toString();
    if (!rows.contains(from) || !rows.contains(to)) not_whole("an edge whose end is no row of its table");
    edges.push_back(std::hash<std::string>()(fmt::format("{} {} {}", from, to, row->getValue(2)->toString())));
  }
  std::ranges::sort(edges);
  return edges;
}

/// Reads every edge of the rel table `table` from either end. The library keeps each edge, with its properties, in a
/// list of its source's and again in one of its target's: the two must hold the same edges, each between rows that
/// the node tables hold.
void read_rel_table(lbug::main::Connection& connection, const std::string& table, const Rows& rows) {
  const std::string rel = name_in_cypher(table);
  if (edges_of(connection, fmt::format("(a)-[r:{}]->(b)", rel), rows) !=
      edges_of(connection, fmt::format("(b)<-[r:{}]-(a)", rel), rows)) {
    not_whole(fmt::format("the edges of {} differ as read from their two ends", table));
  }
}

}  // namespace

void prove(const Path& path, std::uint64_t pool) {
  const Path reader = paths::program_folder() / READER;
  const std::uint64_t bytes = bytes_of(path);
  const auto time = LEAST_TIME + std::chrono::seconds(bytes / BYTES_PER_SECOND);
  child_process::Finished finished;
  seal::Description before;
  try {
    before = seal::describe(path);
    const Scratch scratch(path);
    const Path copy = scratch.folder() / path.filename();
    for (const auto& [from, to] : {std::pair{path, copy},
                                   {log_path_of(path), log_path_of(copy)},
                                   {shadow_path_of(path), shadow_path_of(copy)}}) {
      if (fs::exists(from)) fs::copy_file(from, to);
    }
    const std::uint64_t memory = MEMORY_PER_BYTE * bytes + MEMORY_BESIDE;
    finished = child_process::run(reader, {copy.string(), std::to_string(pool), std::to_string(memory)}, time);
  } catch (const std::system_error& error) {
    throw StorageError(fmt::format(
        "Cannot open the graph {}: it was written by an earlier build, and a copy of it, which is read whole before "
        "the graph is opened, could not be made beside it or read ({}). It and the files beside it are kept as they "
        "are.",
        path.string(), error.code().message()));
  }
  console::line("[LADYBUG]: The reader of {}, of an earlier build, held at most {} MB", path.string(),
                finished.peak_kb >> 10);
  if (finished.timed_out) {
    refuse(path, fmt::format("its reader did not finish within {} s",
                             std::chrono::duration_cast<std::chrono::seconds>(time).count()));
  }
  const std::string said = text::last(finished.output, 1000);
  switch (finished.exit_code) {
    case READ_WHOLE:
      break;
    case NOT_ITS_LOG:
      return;  // The store's open refuses it as the library does, and says what to do.
    case NO_ROOM:
      console::line("[LADYBUG]: The reader of {} said: {}", path.string(), said);
      throw StorageError(fmt::format(
          "Cannot open the graph {}: it was written by an earlier build, and a copy of it, which is read whole before "
          "the graph is opened, could not be written beside it (is the disk full?). It and the files beside it are "
          "kept as they are.",
          path.string()));
    case NOT_READ:
      refuse(path, "its reader failed: " + said);
    default:
      refuse(path, fmt::format("its reader ended with status {}: {}", finished.exit_code, said));
  }
  if (seal::describe(path) != before) {
    throw StorageError(fmt::format(
        "Cannot open the graph {}: another program wrote to its file while it was read before it was opened. Open it "
        "again once that program is done.",
        path.string()));
  }
  console::line("[LADYBUG]: The graph {} of an earlier build was read whole before it was opened", path.string());
  seal::remember_as_read_whole(before);
}

int read_whole(const Path& path, std::uint64_t pool, std::uint64_t memory, const std::function<void()>& meanwhile) {
  try {
    lbug::main::SystemConfig config(pool, /*maxNumThreads=*/1);
    config.maxDBSize = power_of_two_from(std::max(LEAST_RESERVED, 4 * bytes_of(path)));
    config.forceCheckpointOnClose = false;
    config.autoCheckpoint = false;
    // What of the log is whole is replayed, as the store does where its end is damaged.
    config.throwOnWalReplayFailure = false;
    limit_memory(config, memory);
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection connection(&database);
    if (meanwhile) meanwhile();
    const auto tables = tables_of(connection);
    Rows rows;
    for (const auto& [table, kind] : tables) {
      if (kind == "NODE") read_node_table(connection, table, rows);
    }
    for (const auto& [table, kind] : tables) {
      if (kind == "REL") read_rel_table(connection, table, rows);
    }
    // The replayed log is merged into the copy, as the store's first checkpoint will merge it into the file.
    query(connection, "CHECKPOINT");
    return READ_WHOLE;
  } catch (const std::exception& error) {
    std::cout << error.what() << std::endl;
    const std::string_view said = error.what();
    if (text::contains(said, "the file is older than its log") ||
        text::contains(said, "the file is not the one that its log")) {
      return NOT_ITS_LOG;
    }
    if (said.starts_with("IO exception") && text::contains(said, "No space left on device")) return NO_ROOM;
    return NOT_READ;
  }
}

}  // namespace orrivane::read_apart
