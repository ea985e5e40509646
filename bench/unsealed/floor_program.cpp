// The floors of the seal's rows: the database library built without the seal, in a process of its own, since two
// builds of one library cannot share one. It knows nothing of the store; the bench tells it what to do.
//
// `orrivane_bench_unsealed open GRAPH` opens GRAPH, then reads the whole file once, and prints
// {"open": seconds, "read": seconds, "bytes": n}.
//
// `orrivane_bench_unsealed turns GRAPH` opens GRAPH and says {"opened": true}, then takes one turn a line on its input,
// {"statements": [{"cypher": …, "params": {…}}, …]}: it runs the statements and then a checkpoint, and answers with a
// line {"seconds": s, "checkpoint": s}, the whole turn and its checkpoint.
//
// Anything the library refuses ends it with a line {"error": …} and exit status 1.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <lbug.hpp>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;
using lbug::common::LogicalType;
using lbug::common::Value;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// As the bench's other floors open the library: one thread, a pool of 2 GB, and no checkpoint but those asked for.
lbug::main::SystemConfig config() {
  lbug::main::SystemConfig config(2ULL << 30, /*maxNumThreads=*/1);
  config.maxDBSize = 1ULL << 35;
  config.forceCheckpointOnClose = false;
  config.autoCheckpoint = false;
  return config;
}

/// A parameter as the store binds it: a list with any fraction in it is a list of reals, a map is a struct.
std::unique_ptr<Value> bound(const Json& value) {
  if (value.is_string()) return std::make_unique<Value>(LogicalType::STRING(), value.get<std::string>());
  if (value.is_boolean()) return std::make_unique<Value>(value.get<bool>());
  if (value.is_number_integer()) return std::make_unique<Value>(value.get<std::int64_t>());
  if (value.is_number()) return std::make_unique<Value>(value.get<double>());
  if (value.is_array()) {
    const bool has_fractions = std::ranges::any_of(value, &Json::is_number_float);
    std::vector<std::unique_ptr<Value>> items;
    for (const Json& item : value)
      items.push_back(bound(has_fractions && item.is_number() ? Json(item.get<double>()) : item));
    LogicalType item_type = items.empty() ? LogicalType::STRING() : items.front()->getDataType().copy();
    return std::make_unique<Value>(LogicalType::LIST(std::move(item_type)), std::move(items));
  }
  if (value.is_object()) {
    std::vector<lbug::common::StructField> fields;
    std::vector<std::unique_ptr<Value>> members;
    for (const auto& [key, member] : value.items()) {
      members.push_back(bound(member));
      fields.emplace_back(key, members.back()->getDataType().copy());
    }
    return std::make_unique<Value>(LogicalType::STRUCT(std::move(fields)), std::move(members));
  }
  return std::make_unique<Value>(Value::createNullValue());
}

class Graph {
 public:
  explicit Graph(const std::string& path) : database_(path, config()), connection_(&database_) {}

  /// Prepared once for each text, as the store keeps its statements.
  void run(const std::string& cypher, const Json& params) {
    std::unique_ptr<lbug::main::PreparedStatement>& statement = prepared_[cypher];
    if (!statement) statement = connection_.prepare(cypher);
    if (!statement->isSuccess()) throw std::runtime_error(cypher + ": " + statement->getErrorMessage());
    std::unordered_map<std::string, std::unique_ptr<Value>> bindings;
    for (const auto& [name, value] : params.items()) bindings.emplace(name, bound(value));
    if (const auto result = connection_.executeWithParams(statement.get(), std::move(bindings)); !result->isSuccess()) {
      throw std::runtime_error(cypher + ": " + result->getErrorMessage());
    }
  }

  void checkpoint() {
    if (const auto result = connection_.query("CHECKPOINT"); !result->isSuccess()) {
      throw std::runtime_error("CHECKPOINT: " + result->getErrorMessage());
    }
  }

 private:
  lbug::main::Database database_;
  lbug::main::Connection connection_;
  std::unordered_map<std::string, std::unique_ptr<lbug::main::PreparedStatement>> prepared_;
};

/// Seconds that reading the whole file through one buffer took, and its bytes.
std::pair<double, std::uint64_t> read_whole(const std::string& path) {
  constexpr std::size_t BUFFER_BYTES = 1 << 20;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::runtime_error("cannot open " + path + " to read it");
  std::vector<char> buffer(BUFFER_BYTES);
  std::uint64_t bytes = 0;
  const double start = seconds_now();
  for (ssize_t read = 0; (read = ::read(file, buffer.data(), buffer.size())) != 0;) {
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      ::close(file);
      throw std::runtime_error("cannot read " + path);
    }
    bytes += static_cast<std::uint64_t>(read);
  }
  const double seconds = seconds_now() - start;
  ::close(file);
  return {seconds, bytes};
}

void time_the_open(const std::string& path) {
  const double start = seconds_now();
  const Graph graph(path);
  const double opened = seconds_now() - start;
  const auto [read, bytes] = read_whole(path);
  std::cout << Json{{"open", opened}, {"read", read}, {"bytes", bytes}}.dump() << std::endl;
}

void time_the_turns(const std::string& path) {
  Graph graph(path);
  std::cout << Json{{"opened", true}}.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const Json turn = Json::parse(line);
    const double start = seconds_now();
    for (const Json& statement : turn.at("statements")) {
      graph.run(statement.at("cypher").get<std::string>(), statement.value("params", Json::object()));
    }
    const double checkpoint = seconds_now();
    graph.checkpoint();
    const double end = seconds_now();
    std::cout << Json{{"seconds", end - start}, {"checkpoint", end - checkpoint}}.dump() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() != 2 || (arguments[0] != "open" && arguments[0] != "turns")) {
    std::cerr << "usage: orrivane_bench_unsealed open|turns GRAPH\n";
    return 2;
  }
  try {
    if (arguments[0] == "open") {
      time_the_open(arguments[1]);
    } else {
      time_the_turns(arguments[1]);
    }
  } catch (const std::exception& error) {
    std::cout << Json{{"error", error.what()}}.dump() << std::endl;
    return 1;
  }
  return 0;
}
