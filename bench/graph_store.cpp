#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lbug.hpp>
#include <unistd.h>

#include "bench/filled_graph.h"
#include "bench/floor.h"
#include "bench/service_program.h"
#include "bench/table.h"
#include "bench/unsealed_floor.h"
#include "graph_store/genesis.h"
#include "graph_store/geometry.h"
#include "graph_store/manifold.h"
#include "graph_store/seal.h"
#include "graph_store/upsert.h"
#include "support/files.h"
#include "tests/harness/graph.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

void new_graph_with_manifold(benchmark::State& state) {
  delete_database(test::Graph("new").driver().db_path());  // Warms the heap.
  for (auto _ : state) {
    const test::Graph graph("new");
    state.PauseTiming();
    delete_database(graph.driver().db_path());
    state.ResumeTiming();
  }
  bench::hold_to(state, {.seconds = 0.150});
}
BENCHMARK(new_graph_with_manifold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void genesis_on_an_intact_manifold(benchmark::State& state) {
  const test::Graph graph("intact");
  for (auto _ : state) initialize_manifold_schema_kuzu(graph.driver());
  bench::hold_to(state, {.seconds = 0.020});
}
BENCHMARK(genesis_on_an_intact_manifold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void geometry_with_its_checkpoint(benchmark::State& state) {
  const test::Graph graph("intact");
  for (auto _ : state) recalculate_holarchic_geometry_kuzu(graph.driver());
}
BENCHMARK(geometry_with_its_checkpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

/// Graphs with the manifold and a few Leaves, opened one after another and kept open. The figure is what the process
/// grew by for each, after one was opened and closed to warm the heap.
void memory_of_an_open_graph(benchmark::State& state) {
  constexpr int GRAPHS = 8;
  delete_database(test::Graph("warm").driver().db_path());
  std::vector<test::Graph> graphs;
  graphs.reserve(GRAPHS);
  const double before_mb = bench::own_resident_mb();
  for (auto _ : state) {
    const double start = bench::seconds_now();
    for (int index = 0; index < GRAPHS; ++index) add_leaves(graphs.emplace_back(fmt::format("open_{}", index)), 5);
    state.SetIterationTime(bench::seconds_now() - start);
  }
  bench::report_value(state, (bench::own_resident_mb() - before_mb) / GRAPHS, "MB");
  state.counters["graphs"] = GRAPHS;
  bench::hold_to(state, {.seconds = 15});
}
BENCHMARK(memory_of_an_open_graph)->UseManualTime()->Iterations(1);

/// A graph of `leaves` Leaves with the manifold, merged into its file, made the first time it is asked for: each Leaf
/// furthers two Boughs and every tenth hinders a Root, as `add_leaves` makes them, in a few statements. Its path.
Path graph_of_leaves(std::int64_t leaves) {
  const test::Graph graph(fmt::format("leaves_{}", leaves));
  if (graph.count("(:Project)") == leaves) return graph.driver().db_path();
  graph.conn().execute(
      "UNWIND range(0, $count - 1) AS i CREATE (:Project {id: 'LEAF_' + string(i), name: 'Leaf ' + string(i), "
      "desc_text: 'What this Leaf is for, in a sentence or two of its own: ' + string(i * 7919), status: 'ACTIVE', "
      "created_at: i})",
      {{"count", leaves}});
  Json boughs = Json::array();
  for (const std::string_view bough : BOUGH_IDS) boughs.push_back(bough);
  Json roots = Json::array();
  for (const std::string_view root : ROOT_IDS) roots.push_back(root);
  // Each Leaf furthers the Bough of its number and the one of its number over eight; every tenth hinders a Root.
  for (const auto& [ends, divide, every, rel] :
       {std::tuple{boughs, 1, 1, "FURTHERS"}, {boughs, 8, 1, "FURTHERS"}, {roots, 1, 10, "HINDERS"}}) {
    graph.conn().execute(fmt::format("MATCH (p:Project) WITH p, p.created_at AS i WHERE i % $every = 0 "
                                     "MATCH (e:BasalEnd) WHERE e.id = list_extract($targets, i / $divide % 8 + 1) "
                                     "CREATE (p)-[:{} {{weight: 0.8, created_at: i}}]->(e)",
                                     rel),
                         {{"targets", ends}, {"divide", divide}, {"every", every}});
  }
  graph.driver().checkpoint();
  return graph.driver().db_path();
}

/// Takes the seal off a copy, as adding a column does: it is opened with its header page read alone.
void unseal(const Path& copy) {
  const int file = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) throw std::runtime_error("unsealed");
  seal::unseal(file);
  ::close(file);
}

/// Opening a graph, checked against the digest of its last checkpoint first: a file that this process has not read
/// yet (`/1`, a new copy for each open) is read whole, one that it found whole before and nobody has written since
/// (`/0`, the same copy each time, as the store opens a file again that it closed to make room) is not. The floor is
/// the same open of a copy of the same file without its seal, whose header page is read alone first.
void open_of_a_sealed_graph(benchmark::State& state) {
  const Path source = graph_of_leaves(state.range(0));
  const bool fresh = state.range(1) == 1;
  int copies = 0;
  const auto copy_of_source = [&](std::string_view kind) {
    const Path copy = paths::home() / fmt::format("{}_{}.db", kind, fresh ? copies : 0);
    delete_database(copy);
    std::filesystem::copy_file(source, copy);
    return copy;
  };
  Path sealed = copy_of_source("sealed");
  Path unsealed = copy_of_source("unsealed");
  const auto opening = [](const Path& path) {
    const auto connection = Connection::to(path);
    const double start = bench::seconds_now();
    connection->open();
    return bench::seconds_now() - start;
  };
  double floor = 0;
  bool floor_first = true;
  for (auto _ : state) {
    if (fresh) {
      ++copies;
      sealed = copy_of_source("sealed");
      unsealed = copy_of_source("unsealed");
    }
    unseal(unsealed);
    if (floor_first) floor += opening(unsealed);
    state.SetIterationTime(opening(sealed));
    if (!floor_first) floor += opening(unsealed);
    floor_first = !floor_first;
  }
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(sealed)) / 1e6;
  bench::hold_to(state, {.times_floor = 1.25});
}
BENCHMARK(open_of_a_sealed_graph)
    ->ArgsProduct({{200, 10'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(60);

constexpr std::uint64_t LARGE_GRAPH_BYTES = 300ULL << 20;

/// The library alone on a graph, with a buffer pool of 2 GB, which merges the log of the large graph.
struct LibraryAlone {
  explicit LibraryAlone(const Path& path) : database(path.string(), config()), connection(&database) {}
  static lbug::main::SystemConfig config() {
    lbug::main::SystemConfig config(2ULL << 30, /*maxNumThreads=*/1);
    config.maxDBSize = 1ULL << 35;
    config.forceCheckpointOnClose = false;
    config.autoCheckpoint = false;
    return config;
  }
  void run(const std::string& statement) {
    if (const auto result = connection.query(statement); !result->isSuccess()) {
      throw std::runtime_error("the library refused " + statement + ": " + result->getErrorMessage());
    }
  }
  /// The statement prepared once, as the store keeps it, run with this `$id`.
  void run(const std::string& statement, const std::string& id) {
    std::unique_ptr<lbug::main::PreparedStatement>& statement_prepared = prepared[statement];
    if (!statement_prepared) statement_prepared = connection.prepare(statement);
    std::unordered_map<std::string, std::unique_ptr<lbug::common::Value>> params;
    params.emplace("id", std::make_unique<lbug::common::Value>(id));
    if (const auto result = connection.executeWithParams(statement_prepared.get(), std::move(params));
        !result->isSuccess()) {
      throw std::runtime_error("the library refused " + statement + ": " + result->getErrorMessage());
    }
  }
  lbug::main::Database database;
  lbug::main::Connection connection;
  std::unordered_map<std::string, std::unique_ptr<lbug::main::PreparedStatement>> prepared;
};

/// A graph of 300 MB, made once per run: some 60,000 Leaves of 1.5 KB that each further a Bough, as a person's graph
/// holds them after years, past the store's least buffer pool. The library alone writes them, 2,500 at a time, since
/// the store would merge its log at every 2 MB of them; the store then seals it. Its path.
Path large_graph() {
  static const Path path = [] {
    Path made;
    {
      const test::Graph graph("large");
      made = graph.driver().db_path();
    }
    {
      LibraryAlone library(made);
      const std::string text(1500, 'd');
      for (std::int64_t batch = 0; std::filesystem::file_size(made) < LARGE_GRAPH_BYTES; ++batch) {
        library.run(fmt::format(
            "UNWIND range({0}, {0} + 2499) AS i MATCH (b:BasalEnd {{id: 'BOUGH_CARE'}}) CREATE (p:Project {{id: "
            "'LEAF_' + string(i), name: 'Leaf ' + string(i), desc_text: '{1}' + string(i), status: 'ACTIVE', "
            "created_at: i}})-[:FURTHERS {{weight: 0.7, created_at: i}}]->(b)",
            batch * 2500, text));
        library.run("CHECKPOINT");
      }
    }
    // Through the store, which merges it with the pool that its size needs, and seals it.
    const KuzuDriver driver(made);
    upsert_node(driver.conn(), "Project", "SEALED", {});
    driver.conn().checkpoint();
    return made;
  }();
  return path;
}

/// A copy of the large graph beside it, for the library alone.
Path copy_of_large_graph(std::string_view name) {
  const Path copy = paths::home() / fmt::format("{}.db", name);
  delete_database(copy);
  std::filesystem::copy_file(large_graph(), copy);
  return copy;
}

/// A checkpoint of twenty new Leaves (`/1`), held to the seal of the file it changes and sealing the file it leaves, or
/// one with nothing written since the last (`/0`), as the service's loop runs every five minutes: it writes nothing. On
/// graphs of 200 and 10,000 Leaves and on the large graph (`0`). The floor is the library's own checkpoint of the same
/// writes to a copy of the graph, opened as the store opens it, which is held to nothing.
void checkpoint_with_its_seal(benchmark::State& state) {
  const bool written = state.range(1) == 1;
  const Path source = state.range(0) == 0 ? large_graph() : graph_of_leaves(state.range(0));
  const Path sealed = paths::home() / "checkpointed.db";
  const Path bare = paths::home() / "bare.db";
  for (const Path& copy : {sealed, bare}) {
    delete_database(copy);
    std::filesystem::copy_file(source, copy);
  }
  const auto store = Connection::to(sealed);
  store->open();
  LibraryAlone library(bare);
  double floor = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string write = fmt::format(
        "UNWIND range(1, 20) AS i CREATE (:Project {{id: 'late_{}_' + string(i), name: 'late', status: 'ACTIVE'}})",
        ++round);
    const auto floor_run = [&] {
      if (written) library.run(write);
      const double start = bench::seconds_now();
      library.run("CHECKPOINT");
      floor += bench::seconds_now() - start;
    };
    // Each goes first in turn, so that neither has the other's caches.
    if (round % 2 == 0) floor_run();
    if (written) store->execute(write);
    const double start = bench::seconds_now();
    store->checkpoint();
    state.SetIterationTime(bench::seconds_now() - start);
    if (round % 2 == 1) floor_run();
  }
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(sealed)) / 1e6;
  bench::hold_to(state, {.times_floor = 1.25});
}
BENCHMARK(checkpoint_with_its_seal)
    ->ArgsProduct({{200, 10'000, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(60);

/// Opening the large graph, as the store opens a file again that it closed to make room. The floor is the library
/// alone opening a copy of it.
void open_of_a_large_graph(benchmark::State& state) {
  const Path graph = large_graph();
  const Path copy = copy_of_large_graph("large_alone");
  double floor = 0;
  int round = 0;
  for (auto _ : state) {
    const auto floor_run = [&] {
      const double start = bench::seconds_now();
      const LibraryAlone library(copy);
      floor += bench::seconds_now() - start;
    };
    if (++round % 2 == 0) floor_run();
    const auto connection = Connection::to(graph);
    const double start = bench::seconds_now();
    connection->open();
    state.SetIterationTime(bench::seconds_now() - start);
    if (round % 2 == 1) floor_run();
  }
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(graph)) / 1e6;
  bench::hold_to(state, {.times_floor = 1.25});
}
BENCHMARK(open_of_a_large_graph)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

/// A commit of one Leaf that furthers a Bough to the large graph (`/0`), or the merge of such a commit (`/1`), as the
/// service's checkpoint merges it. The floor is the same on the library alone, on a copy.
void large_graph_write(benchmark::State& state) {
  const bool merge = state.range(0) == 1;
  const Path graph = large_graph();
  const Path copy = copy_of_large_graph("large_written");
  const auto store = Connection::to(graph);
  store->open();
  LibraryAlone library(copy);
  double floor = 0;
  int round = 0;
  for (auto _ : state) {
    // As the store's writers send it: the text the same each time, the Leaf's id bound.
    const std::string write =
        "MATCH (b:BasalEnd {id: 'BOUGH_CARE'}) CREATE (:Project {id: $id, name: 'late', status: "
        "'ACTIVE'})-[:FURTHERS {weight: 0.5}]->(b)";
    const std::string id = fmt::format("LATE_{}_{}", merge, ++round);
    const auto floor_run = [&] {
      if (merge) library.run(write, id);
      const double start = bench::seconds_now();
      if (merge) {
        library.run("CHECKPOINT");
      } else {
        library.run(write, id);
      }
      floor += bench::seconds_now() - start;
    };
    if (round % 2 == 0) floor_run();
    if (merge) store->execute(write, {{"id", id}});
    const double start = bench::seconds_now();
    if (merge) {
      store->checkpoint();
    } else {
      store->execute(write, {{"id", id}});
    }
    state.SetIterationTime(bench::seconds_now() - start);
    if (round % 2 == 1) floor_run();
  }
  state.counters["floor"] = floor / static_cast<double>(state.iterations());
  // A commit of a few milliseconds holds noise. A merge seals the file it leaves in the library alone too.
  bench::hold_to(state, {.times_floor = merge ? 1.25 : 1.5});
}
BENCHMARK(large_graph_write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

/// The statements of a turn less its checkpoints, as each side ends the turn with one of its own.
std::vector<Connection::Statement> without_checkpoints(std::vector<Connection::Statement> statements) {
  std::erase_if(statements, [](const Connection::Statement& statement) { return statement.cypher == "CHECKPOINT"; });
  return statements;
}

/// A Leaf's write turn on the large graph: the statements that the service's `POST /nodes/create` sends to the
/// person's graph for one Leaf that furthers a Bough (its geometry included) and the checkpoint that follows them,
/// sent again through the store to a copy of the graph, which holds the checkpoint to the file's seal and seals what it
/// leaves. The floor is the same statements and a checkpoint on another copy, through the library built without the
/// seal, in a process of its own. Each goes first in turn, after two turns that warm them.
void leaf_turn_of_a_large_graph(benchmark::State& state) {
  // The store's copies are made as the store copies a graph, with whatever it keeps beside the file.
  const Path person = paths::data_folder() / "leaf_turn.db";
  const Path stored = paths::home() / "leaf_turn_stored.db";
  for (const Path& copy : {person, stored}) {
    delete_database(copy);
    copy_database(large_graph(), copy);
  }
  const Path alone = copy_of_large_graph("leaf_turn_alone");
  const test::WebService service;
  const std::string session = service.open({{"active_db", "~/.qrv-kg/leaf_turn.db"}});
  const auto written = Connection::to(person);
  const auto store = Connection::to(stored);
  store->open();
  bench::unsealed::Graph library(alone);
  int round = 0;
  const auto next_turn = [&] {
    test::WebReply reply;
    const bench::Sent sent = bench::record(*written, [&] {
      reply = service.post("/nodes/create", {{"session_id", session},
                                             {"name", fmt::format("Evening walks {}", ++round)},
                                             {"description", "Walking the dog along the river after work"},
                                             {"basal_connections", {"BOUGH_CARE"}}});
    });
    if (reply.status != 200) throw std::runtime_error("A Leaf's write was refused: " + reply.body);
    return without_checkpoints(sent.statements);
  };
  double checkpoints = 0;
  const auto through_the_store = [&](const std::vector<Connection::Statement>& turn) {
    const double start = bench::seconds_now();
    for (const Connection::Statement& statement : turn) store->execute(statement.cypher, statement.params);
    const double checkpoint = bench::seconds_now();
    store->checkpoint();
    const double end = bench::seconds_now();
    checkpoints += end - checkpoint;
    return end - start;
  };
  for (int warming = 0; warming < 2; ++warming) {
    const std::vector<Connection::Statement> turn = next_turn();
    through_the_store(turn);
    library.turn(turn);
  }
  checkpoints = 0;
  double floor = 0;
  double floor_checkpoints = 0;
  std::size_t statements = 0;
  for (auto _ : state) {
    const std::vector<Connection::Statement> turn = next_turn();
    statements += turn.size();
    const auto floor_run = [&] {
      const bench::unsealed::Graph::Turn taken = library.turn(turn);
      floor += taken.seconds;
      floor_checkpoints += taken.checkpoint;
    };
    if (round % 2 == 0) floor_run();
    state.SetIterationTime(through_the_store(turn));
    if (round % 2 == 1) floor_run();
  }
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_run(floor);
  state.counters["statements"] = per_run(static_cast<double>(statements));
  // Of each, its checkpoint, where the seal's work is.
  state.counters["checkpoint_ms"] = per_run(checkpoints) * 1e3;
  state.counters["floor_checkpoint_ms"] = per_run(floor_checkpoints) * 1e3;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(stored)) / 1e6;
  bench::hold_to(state, {.times_floor = 1.25});
}
BENCHMARK(leaf_turn_of_a_large_graph)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

/// The first open of the large graph in a process, through the store, its check of the seal included: a fresh
/// process each time, so that nothing a process remembers of the file helps. The floor is the library built without
/// the seal opening a copy of the same file in a fresh process of its own, plus one read of the whole file there,
/// from the page cache as the open reads it. Each goes first in turn, after one of each that warms them.
void first_open_of_a_large_graph(benchmark::State& state) {
  const Path graph = large_graph();
  const Path copy = copy_of_large_graph("first_open_alone");
  bench::store_open_in_a_fresh_process(graph);
  bench::unsealed::open_in_a_fresh_process(copy);
  double floor = 0;
  double read = 0;
  int round = 0;
  for (auto _ : state) {
    const auto floor_run = [&] {
      const bench::unsealed::Opened opened = bench::unsealed::open_in_a_fresh_process(copy);
      floor += opened.open + opened.read;
      read += opened.read;
    };
    if (++round % 2 == 0) floor_run();
    state.SetIterationTime(bench::store_open_in_a_fresh_process(graph));
    if (round % 2 == 1) floor_run();
  }
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_run(floor);
  state.counters["floor_read_ms"] = per_run(read) * 1e3;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(graph)) / 1e6;
  bench::hold_to(state, {.times_floor = 1.25});
}
BENCHMARK(first_open_of_a_large_graph)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace orrivane
