#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/http/server.h"
#include "graph_store/connection.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/web_client.h"

namespace orrivane::bench {

/// What one piece of work sent to a graph and to the model provider, in order.
struct Sent {
  std::vector<Connection::Statement> statements;
  std::vector<test::ProviderRequest> requests;
  double seconds = 0;  ///< What the work took.
};

/// A second database that holds what `graph` holds now, for replaying on it what `graph` is sent next. Being a
/// database of its own, it prepares its statements and fills its caches as `graph` did. A file of another kind than a
/// graph is opened with its own `set_up`.
std::shared_ptr<Connection> copy_of(Connection& graph, const Path& to, Connection::SchemaSetUp set_up = nullptr);

/// Runs `work`, timing it, and notes what it sent to `graph` and to `provider`.
Sent record(Connection& graph, const test::ScriptedServer& provider, const std::function<void()>& work);
/// The same for work that sends nothing to a graph.
Sent record(const test::ScriptedServer& provider, const std::function<void()>& work);
/// The same for work that sends nothing to a model provider.
Sent record(Connection& graph, const std::function<void()>& work);

/// Sends the same again and nothing else: the requests to the provider over HTTP, one after another, and the
/// statements to `graph` through its connection. Returns the seconds that took. Throws when a statement fails, since
/// a floor that skipped one would be too low.
double replay(const Sent& sent, Connection& graph, const test::ScriptedServer& provider);
/// Only the requests, for work that sends nothing to a graph.
double replay_requests(const Sent& sent, const test::ScriptedServer& provider);
/// Only the statements, to keep a copy level with its original.
void replay_statements(const Sent& sent, Connection& graph);

/// What the timed runs of a benchmark sent, and what sending the same directly took, summed over the runs.
struct FloorSums {
  double floor = 0;
  std::size_t statements = 0;
  std::size_t round_trips = 0;

  /// Takes the run's time as the iteration's and replays what it sent on `floor_graph`.
  void add(const Sent& sent, Connection& floor_graph, const test::ScriptedServer& provider, benchmark::State& state);
  /// The same for work that sends nothing to a graph.
  void add(const Sent& sent, const test::ScriptedServer& provider, benchmark::State& state);
  /// Sets the counters per run and holds the figure to 1.5 times its floor.
  void report(benchmark::State& state) const;
};

/// The page's own exchange with the service: the same request and the same reply, sent over one kept connection
/// through an HTTP server of the service's own kind whose handler does nothing but answer.
class PageExchange {
 public:
  PageExchange();

  /// Seconds that sending `body` to `target` and taking `reply` back took; a GET sends no body.
  double time(std::string_view target, const Json& body, std::string reply, std::string_view method = "POST");

 private:
  std::string reply_;
  http::Server server_;
  test::WebClient page_;
};

/// A page's GET of a view, timed against its floor: the statements that the view sent, sent again directly to the
/// graph that it read, and its reply's own bytes, both by the service's server answering a request to
/// `test::WebService::OWN_TARGET` over the same kept connection. So the floor runs on the threads that ran the view,
/// just after it: one core's reads of memory may take three times another's for seconds at a time, and a floor run
/// on other threads would be another core's.
class ViewFloor {
 public:
  ViewFloor() = default;
  ViewFloor(const ViewFloor&) = delete;
  ViewFloor& operator=(const ViewFloor&) = delete;

  /// What the service's server runs for a request to `test::WebService::OWN_TARGET`.
  http::Handler answer();

  /// Times the GET of `target`, a view of `graph` that the service on `port` draws, against its floor, and holds it to
  /// 1.25 times that floor and to `limit_seconds`.
  void time(benchmark::State& state, Connection& graph, std::uint16_t port, const std::string& target,
            double limit_seconds);

 private:
  /// What the next request for the floor sends and answers, set by the benchmark's thread before it asks.
  std::mutex mutex_;
  Connection* graph_ = nullptr;
  const std::vector<Connection::Statement>* statements_ = nullptr;
  std::string reply_;
};

/// Seconds on the steady clock since some fixed moment.
double seconds_now();

}  // namespace orrivane::bench
