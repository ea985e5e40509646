#include "graph_store/read_apart.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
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

/// Refuses the graph at `path` in the damaged sentence, which says `why`; what the reader did goes to the log alone.
[[noreturn]] void refuse(const Path& path, std::string_view what_the_reader_did,
                         std::string_view why = "the graph's library could not read it") {
  console::line("[LADYBUG]: The graph {} of an earlier build was not opened: {}", path.string(), what_the_reader_did);
  throw DamagedGraphError(seal::damaged(path, why));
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

/// What the reader found that is not as the library wrote it.
struct AtOdds : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Stops the reader at what it found that is not as the library wrote it.
[[noreturn]] void not_whole(const std::string& what) { throw AtOdds(what); }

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

/// What the library records beside the values of one column, gathered over the chunks of its table: of a column of
/// integers, the least and the greatest value that a chunk holds; of a column of texts, the least and the greatest
/// byte of its dictionary's data and the longest text that the dictionary's offsets leave room for. A chunk's bounds
/// are computed from its values as it is written, and a write in place only widens them.
struct Recorded {
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  std::int64_t most = std::numeric_limits<std::int64_t>::min();
  unsigned char least_byte = std::numeric_limits<unsigned char>::max();
  unsigned char most_byte = 0;
  std::uint64_t longest = 0;
};

/// The records of each integer and text column of the node table `table`, by the column's name. The library keeps a
/// text column's values in a dictionary of each chunk: its data, the texts' bytes one after another, and its offsets,
/// where each text starts, which only grow, the last text running to the end of the data. So no text is longer than
/// the widest step between two offsets, or than the data past the last offset.
std::map<std::string, Recorded> records_of(lbug::main::Connection& connection, const std::string& table) {
  std::map<std::string, Recorded> records;
  const auto result =
      query(connection, fmt::format("CALL storage_info('{}') RETURN column_name, data_type, num_values, min, max",
                                    text::replace(table, "'", "\\'")));
  std::uint64_t data_bytes = 0;
  bool after_data = false;  // Whether the last row was a dictionary's data, whose offsets come next.
  while (result->hasNext()) {
    const auto row = result->getNext();
    const std::string column = row->getValue(0)->toString();
    const std::string type = row->getValue(1)->toString();
    const auto values = static_cast<std::uint64_t>(row->getValue(2)->getValue<std::int64_t>());
    const std::string least = row->getValue(3)->toString();
    const std::string most = row->getValue(4)->toString();
    if (type == "INT64") {
      Recorded& record = records[column];
      record.least = std::min<std::int64_t>(record.least, std::stoll(least));
      record.most = std::max<std::int64_t>(record.most, std::stoll(most));
    } else if (type == "UINT8" && column.ends_with("_data")) {
      data_bytes = values;
      after_data = true;
      if (values == 0) continue;
      Recorded& record = records[column.substr(0, column.size() - 5)];
      record.least_byte = std::min(record.least_byte, static_cast<unsigned char>(std::stoul(least)));
      record.most_byte = std::max(record.most_byte, static_cast<unsigned char>(std::stoul(most)));
    } else if (type == "UINT64" && column.ends_with("_offset") && after_data) {
      // The offsets of the dictionary whose data came just before.
      const std::uint64_t first = std::stoull(least);
      const std::uint64_t last = std::stoull(most);
      Recorded& record = records[column.substr(0, column.size() - 7)];
      if (values > 0) {
        record.longest = std::max({record.longest, last - first, data_bytes - std::min(last, data_bytes)});
      }
      after_data = false;
    }
  }
  return records;
}

/// Holds every integer and text of the node table `table` to what the library records of its column: an integer
/// within the least and the greatest of its column's chunks, a text no longer than its dictionary leaves room for,
/// each of its bytes within the least and the greatest that its column's data holds. A page of a text's data that
/// reads as zeros in a column that never held a NUL byte, a page of its offsets that makes one text of many, or a page
/// of numbers that reads past what its chunks held, is found here.
void hold_to_records(lbug::main::Connection& connection, const std::string& table) {
  const std::map<std::string, Recorded> records = records_of(connection, table);
  std::vector<std::pair<std::string, bool>> columns;  // Each column that the library records, and whether it is text.
  const auto info =
      query(connection, fmt::format("CALL table_info('{}') RETURN name, type", text::replace(table, "'", "\\'")));
  while (info->hasNext()) {
    const auto row = info->getNext();
    const std::string name = row->getValue(0)->toString();
    const std::string type = row->getValue(1)->toString();
    if (records.contains(name) && (type == "STRING" || type == "INT64")) columns.emplace_back(name, type == "STRING");
  }
  if (columns.empty()) return;
  std::vector<std::string> returned;
  for (const auto& [name, is_text] : columns) returned.push_back("n." + name_in_cypher(name));
  const auto result =
      query(connection, fmt::format("MATCH (n:{}) RETURN {}", name_in_cypher(table), text::join(returned, ", ")));
  while (result->hasNext()) {
    const auto row = result->getNext();
    for (std::size_t index = 0; index < columns.size(); ++index) {
      const Value& value = *row->getValue(index);
      if (value.isNull()) continue;
      const auto& [name, is_text] = columns[index];
      const Recorded& record = records.at(name);
      if (!is_text) {
        const auto number = value.getValue<std::int64_t>();
        if (number < record.least || number > record.most) {
          not_whole(fmt::format("a number of {}.{} outside what its chunks hold", table, name));
        }
        continue;
      }
      const std::string text = value.getValue<std::string>();
      if (text.size() > record.longest) {
        not_whole(fmt::format("a text of {}.{} longer than its dictionary holds", table, name));
      }
      for (const char byte : text) {
        const auto unsigned_byte = static_cast<unsigned char>(byte);
        if (unsigned_byte < record.least_byte || unsigned_byte > record.most_byte) {
          not_whole(fmt::format("a text of {}.{} with a byte that its column's data never held", table, name));
        }
      }
    }
  }
}

/// Keeps the log of the graph at `path`, where it has one, beside it under another name while it lives.
class LogAside {
 public:
  explicit LogAside(const Path& path) : log_(log_path_of(path)), aside_(path.string() + ".log-aside") {
    if (fs::exists(log_)) fs::rename(log_, aside_);
  }
  ~LogAside() {
    std::error_code ignored;
    if (fs::exists(aside_, ignored)) fs::rename(aside_, log_, ignored);
  }
  LogAside(const LogAside&) = delete;
  LogAside& operator=(const LogAside&) = delete;

 private:
  Path log_;
  Path aside_;
};

/// Holds every node table of the file, as its last checkpoint left it, to what the library records of its columns.
/// It is read without its log: what was written since lies beside the chunks, outside their records.
void hold_the_file_to_its_records(const Path& path, lbug::main::SystemConfig config) {
  const LogAside aside(path);
  config.readOnly = true;
  lbug::main::Database database(path.string(), config);
  lbug::main::Connection connection(&database);
  for (const auto& [table, kind] : tables_of(connection)) {
    if (kind == "NODE") hold_to_records(connection, table);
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
    case AT_ODDS:
      refuse(path, "its reader found " + said, "its parts disagree with each other");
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
    // A file whose last checkpoint a kill stopped while it applied its pages is whole only once the open finishes it
    // from its shadow file. One stopped before it wrote a page there is as its checkpoint before left it.
    if (size_or_zero(shadow_path_of(path)) == 0) hold_the_file_to_its_records(path, config);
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
  } catch (const AtOdds& found) {
    std::cout << found.what() << std::endl;
    return AT_ODDS;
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
