/*
 * Measures, in child processes, what the sealed store's times are compared with. One-shot children
 * print a JSON record and end, and `last_record` finds it in their output. `unsealed::Graph` keeps
 * one child alive over two pipes and works in lockstep: one line out, one line back. A failure in
 * a child arrives as a record with "error", which `last_record` throws again here.
 */
#include "bench/unsealed_floor.h"

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/floor.h"
#include "support/child_process.h"
#include "support/json.h"
#include "support/text.h"

namespace orrivane::bench {
namespace {

constexpr std::string_view FLOOR_PROGRAM = "orrivane_bench_unsealed";

/// The record that a child printed last, alone on its line, under whatever else it printed.
Json last_record(const std::string& output, std::string_view program) {
  // Walks the lines from the last to the first and takes the first one that begins with a brace.
  // In "note\n{}\n" the end is index 6 and the newline before it index 4, so the line is the two
  // characters from 5.
  std::size_t end = output.find_last_not_of('\n');
  while (end != std::string::npos) {
    const std::size_t start = output.rfind('\n', end);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string_view line(output.data() + from, end + 1 - from);
    if (line.starts_with('{')) {
      Json record = Json::parse(line);
      if (record.contains("error")) {
        throw std::runtime_error(fmt::format("{} failed: {}", program, json::text(record, "error")));
      }
      return record;
    }
    if (start == std::string::npos) break;
    // For a newline at index 0 this wraps to npos, which ends the loop.
    end = start - 1;
  }
  throw std::runtime_error(fmt::format("{} printed no record: {}", program, text::first(output, 400)));
}

Json statements_of(const std::vector<Connection::Statement>& statements) {
  Json listed = Json::array();
  for (const Connection::Statement& statement : statements) {
    Json params = Json::object();
    for (const auto& [name, value] : statement.params) params[name] = value;
    listed.push_back({{"cypher", statement.cypher}, {"params", std::move(params)}});
  }
  return listed;
}

/// As the library's writer writes it, so that a real stays a real where it has no fraction ("1.0"), and a parameter
/// reaches the other program bound as the store binds it.
std::string line_of(const Json& record) { return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// A pipe may take only part of a long line, so the rest is offered again until nothing is left. A
// write that a signal interrupted is repeated.
void write_all(int to, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(to, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw std::runtime_error(fmt::format("{} stopped taking turns", FLOOR_PROGRAM));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

namespace unsealed {

Opened open_in_a_fresh_process(const Path& graph) {
  const child_process::Finished finished =
      child_process::run(paths::program_folder() / FLOOR_PROGRAM, {"open", graph.string()});
  const Json record = last_record(finished.output, FLOOR_PROGRAM);
  return {.open = record.at("open").get<double>(), .read = record.at("read").get<double>()};
}

Graph::Graph(const Path& path) {
  // -1 marks an end that was not opened, so `close_all` can run after either pipe2 has failed.
  int to[2] = {-1, -1};
  int from[2] = {-1, -1};
  const auto close_all = [&] {
    for (const int end : {to[0], to[1], from[0], from[1]}) {
      if (end >= 0) ::close(end);
    }
  };
  // Both pipes close on exec. The copies that dup2 makes in the child do not carry the flag, so
  // the new program keeps them as its stdin and stdout.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
    close_all();
    throw std::runtime_error("No pipe could be had");
  }
  // Both strings are made before the fork: if another thread held the allocator's lock at that
  // moment, the child could not allocate without hanging.
  const std::string program = (paths::program_folder() / FLOOR_PROGRAM).string();
  const std::string graph = path.string();
  process_ = ::fork();
  if (process_ < 0) {
    close_all();
    throw std::runtime_error(fmt::format("{} could not be started", FLOOR_PROGRAM));
  }
  if (process_ == 0) {
    ::dup2(to[0], STDIN_FILENO);
    ::dup2(from[1], STDOUT_FILENO);
    // Nothing of this process's files, whose locks it would hold while it lives.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execl(program.c_str(), program.c_str(), "turns", graph.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to[0]);
  ::close(from[1]);
  to_program_ = to[1];
  from_program_ = ::fdopen(from[0], "r");
  // Nothing is written to it before it says that it holds the graph: a write to a program that has ended would end
  // this one.
  try {
    answer();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the pipes and the
    // child are released here.
    stop();
    throw;
  }
}

Graph::~Graph() { stop(); }

void Graph::stop() {
  // Its input ends, so it ends.
  if (to_program_ >= 0) ::close(to_program_);
  // Both ends are closed before the wait. The child reads turns until its input ends, so waiting
  // first would block for ever.
  if (from_program_ != nullptr) std::fclose(from_program_);
  int status = 0;
  if (process_ > 0) ::waitpid(process_, &status, 0);
  // Back to the unset values, so that a second call does nothing.
  to_program_ = -1;
  from_program_ = nullptr;
  process_ = -1;
}

Graph::Turn Graph::turn(const std::vector<Connection::Statement>& statements) {
  // The line is written whole before the answer is read, and the answer is taken before the next
  // turn can be sent, so replies cannot be matched to the wrong turn.
  write_all(to_program_, line_of({{"statements", statements_of(statements)}}));
  const Json record = answer();
  return {.seconds = record.at("seconds").get<double>(), .checkpoint = record.at("checkpoint").get<double>()};
}

Json Graph::answer() {
  char* line = nullptr;
  std::size_t capacity = 0;
  const ssize_t read = ::getline(&line, &capacity, from_program_);
  const std::string answered = read > 0 ? std::string(line, static_cast<std::size_t>(read)) : "";
  // getline allocated the buffer. It is copied and freed before the checks below can throw.
  std::free(line);
  if (answered.empty()) throw std::runtime_error(fmt::format("{} ended before it answered", FLOOR_PROGRAM));
  return last_record(answered, FLOOR_PROGRAM);
}

}  // namespace unsealed

double store_open_in_a_fresh_process(const Path& graph) {
  const child_process::Finished finished = child_process::run(paths::program_folder() / "orrivane_bench",
                                                              {std::string(OPEN_THROUGH_THE_STORE), graph.string()});
  return last_record(finished.output, "The store's open").at("seconds").get<double>();
}

int open_through_the_store(const Path& graph) {
  try {
    const auto connection = Connection::to(graph);
    // The clock starts after the connection object is made, so only open() is counted.
    const double start = seconds_now();
    connection->open();
    const double seconds = seconds_now() - start;
    std::cout << json::compact({{"seconds", seconds}}) << std::endl;
    return 0;
  } catch (const std::exception& error) {
    // Printed as a record, so that the parent's `last_record` throws with this message.
    std::cout << json::compact({{"error", error.what()}}) << std::endl;
    return 1;
  }
}

}  // namespace orrivane::bench
