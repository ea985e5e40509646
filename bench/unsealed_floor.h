#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/types.h>

#include "graph_store/connection.h"
#include "support/json.h"
#include "support/paths.h"

/// The floors of what the seal costs: the same work on the database library built without the seal, which runs in a
/// program of its own (orrivane_bench_unsealed), since two builds of one library cannot share a process.
namespace orrivane::bench::unsealed {

/// What a fresh process of the library without the seal took to open a graph, and then to read its file once.
struct Opened {
  double open = 0;
  double read = 0;
};
Opened open_in_a_fresh_process(const Path& graph);

/// A graph held open by the library without the seal, in a process that lives as long as this.
class Graph {
 public:
  explicit Graph(const Path& path);
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  /// Seconds that running `statements`, as the store sent them, and then a checkpoint took there, and of them the
  /// checkpoint's. Throws when the library refused any of them, since a floor that skipped one would be too low.
  struct Turn {
    double seconds = 0;
    double checkpoint = 0;
  };
  Turn turn(const std::vector<Connection::Statement>& statements);

 private:
  /// Its next line, read as a record. Throws when it ended first or said that it failed.
  Json answer();
  void stop();

  pid_t process_ = -1;
  int to_program_ = -1;
  std::FILE* from_program_ = nullptr;
};

}  // namespace orrivane::bench::unsealed

namespace orrivane::bench {

/// What opening `graph` through the store took in a fresh process, with nothing that this one remembers of it: the
/// bench started again as a child with `--open-through-the-store GRAPH`.
double store_open_in_a_fresh_process(const Path& graph);
/// The child's side of it: opens `graph` through the store and prints the seconds that took as its last line.
int open_through_the_store(const Path& graph);
inline constexpr std::string_view OPEN_THROUGH_THE_STORE = "--open-through-the-store";

}  // namespace orrivane::bench
