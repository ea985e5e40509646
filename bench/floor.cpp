/*
 * Times work that goes through the service or engine beside its floor, the time that the same
 * traffic takes when sent directly. The record functions run the work while noting its statements
 * and requests, and the replay functions send those again. `FloorSums` adds up both over a
 * benchmark's runs, while `ViewFloor` has the service's own server run the replay. Recording comes
 * first in each pass, since the replay needs what it noted.
 */
#include "bench/floor.h"

#include <chrono>
#include <stdexcept>

#include "bench/table.h"
#include "support/http_client.h"
#include "support/text.h"
#include "tests/harness/service.h"

namespace orrivane::bench {

std::shared_ptr<Connection> copy_of(Connection& graph, const Path& to, Connection::SchemaSetUp set_up) {
  // An earlier run's copy has to go first, as `copy_file` throws when its target exists.
  delete_database(to);
  {
    // Held over both steps, since only the file at `path()` is copied: a write that came between
    // the checkpoint and the copy could be missing from it.
    const auto held = graph.lock();
    graph.checkpoint();
    std::filesystem::copy_file(graph.path(), to);
  }
  auto copy = Connection::to(to, set_up);
  copy->open();
  return copy;
}

Sent record(const test::ScriptedServer& provider, const std::function<void()>& work) {
  // The provider's list also holds requests from before, so the work's own are those past this
  // count: with 3 before and 5 after, the entries at 3 and 4 are taken. `work` must not reset the
  // provider, or the count could point past the list's end.
  const std::size_t earlier = provider.requests().size();
  Sent sent;
  const double start = seconds_now();
  work();
  // The clock stops before the requests are copied out, so that noting them isn't charged to the
  // work.
  sent.seconds = seconds_now() - start;
  std::vector<test::ProviderRequest> requests = provider.requests();
  sent.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(earlier), requests.end());
  return sent;
}

namespace {

/// What `timed` sent to `graph`, beside what it says of itself.
Sent with_statements(Connection& graph, const std::function<Sent()>& timed) {
  std::vector<Connection::Statement> statements;
  graph.record_statements(&statements);
  Sent sent;
  try {
    sent = timed();
  } catch (...) {
    // `graph` holds a pointer to the local `statements`, so it is detached on the throwing path
    // too; otherwise the next statement would be written to a vector that is gone.
    graph.record_statements(nullptr);
    throw;
  }
  graph.record_statements(nullptr);
  sent.statements = std::move(statements);
  return sent;
}

}  // namespace

Sent record(Connection& graph, const test::ScriptedServer& provider, const std::function<void()>& work) {
  // The clock runs in the inner `record`, so switching the recording on and off stays outside the
  // measured time.
  return with_statements(graph, [&] { return record(provider, work); });
}

Sent record(Connection& graph, const std::function<void()>& work) {
  return with_statements(graph, [&] {
    const double start = seconds_now();
    work();
    return Sent{.seconds = seconds_now() - start};
  });
}

double replay(const Sent& sent, Connection& graph, const test::ScriptedServer& provider) {
  const double start = seconds_now();
  // All requests go before all statements, however the work interleaved them; the sum of the time
  // is what counts here, not the order between the two.
  replay_requests(sent, provider);
  replay_statements(sent, graph);
  return seconds_now() - start;
}

double replay_requests(const Sent& sent, const test::ScriptedServer& provider) {
  const double start = seconds_now();
  for (const test::ProviderRequest& request : sent.requests) {
    const http_client::Response response = http_client::post({
        .url = http_client::join_url(provider.url(), request.target),
        .headers = {{"authorization", "Bearer " + request.key}},
        .body = json::compact(request.body),
    });
    if (!response.ok()) throw std::runtime_error(fmt::format("The provider answered {} to a replay", response.status));
  }
  return seconds_now() - start;
}

void replay_statements(const Sent& sent, Connection& graph) {
  for (const Connection::Statement& statement : sent.statements) graph.execute(statement.cypher, statement.params);
}

PageExchange::PageExchange()
    : server_([this](const http::Request&) {
        // The handler reads `reply_` through `this` with no lock, so one exchange must end before
        // the next sets it. `reply_` is declared before `server_` and therefore outlives it.
        return http::Response{.headers = {{"content-type", "application/json"}}, .body = reply_};
      }),
      page_(server_.port()) {}

double PageExchange::time(std::string_view target, const Json& body, std::string reply, std::string_view method) {
  reply_ = std::move(reply);
  const double start = seconds_now();
  page_.request(method, target, body);
  return seconds_now() - start;
}

http::Handler ViewFloor::answer() {
  return [this](const http::Request&) {
    std::unique_lock held(mutex_);
    if (!graph_ || !statements_) throw std::logic_error("No view has been timed yet, so it has no floor");
    Connection& graph = *graph_;
    const std::vector<Connection::Statement>& statements = *statements_;
    // Moved out, so each reply set by `time` serves one request.
    std::string reply = std::move(reply_);
    // The lock guards only the handover. The statements run without it, and stay alive because
    // `time` waits for this answer before its pass ends.
    held.unlock();
    for (const Connection::Statement& statement : statements) graph.execute(statement.cypher, statement.params);
    return http::Response{.headers = {{"content-type", "application/json"}}, .body = std::move(reply)};
  };
}

void ViewFloor::time(benchmark::State& state, Connection& graph, std::uint16_t port, const std::string& target,
                     double limit_seconds) {
  // Over one kept connection, as the page asks; the tests check the reply against the contract.
  test::WebClient page(port);
  double floor = 0;
  std::size_t statements = 0;
  for (auto _ : state) {
    test::WebReply answered;
    const Sent sent = record(graph, [&] { answered = page.request("GET", target); });
    if (answered.status != 200) {
      state.SkipWithError(fmt::format("{} answered {}", target, answered.status).c_str());
      return;
    }
    state.SetIterationTime(sent.seconds);
    // A view only reads, so what it sent is sent again to the graph that it read: a copy of a graph filled by writes,
    // opened from its files, answered the same statements in a different time.
    const std::uint64_t changes = graph.changes();
    // Taken before the body is moved into `reply_`, to compare with the floor's reply below.
    const std::size_t length = answered.body.size();
    {
      const std::lock_guard held(mutex_);
      graph_ = &graph;
      // Points into this pass's `sent`, so it is valid only until the pass ends; the next pass
      // sets it anew before asking.
      statements_ = &sent.statements;
      reply_ = std::move(answered.body);
    }
    const double replayed = seconds_now();
    const test::WebReply floor_reply = page.request("GET", test::WebService::OWN_TARGET);
    floor += seconds_now() - replayed;
    statements += sent.statements.size();
    if (floor_reply.status != 200 || floor_reply.body.size() != length) {
      state.SkipWithError(
          fmt::format("the floor of {} answered {}: {}", target, floor_reply.status, text::first(floor_reply.body, 200))
              .c_str());
      return;
    }
    // `changes` was read after the view's own run, so a difference shows up when the replay
    // writes: a view that wrote would write again here.
    if (graph.changes() != changes) {
      state.SkipWithError(fmt::format("{} wrote to the graph, so its statements cannot be sent again", target).c_str());
      return;
    }
  }
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_run(floor);
  state.counters["statements"] = per_run(static_cast<double>(statements));
  hold_to(state, {.times_floor = 1.25, .seconds = limit_seconds});
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FloorSums::add(const Sent& sent, Connection& floor_graph, const test::ScriptedServer& provider,
                    benchmark::State& state) {
  state.SetIterationTime(sent.seconds);
  // The replay also applies the run's writes to `floor_graph`, which keeps it level with the
  // recorded graph for the next run.
  floor += replay(sent, floor_graph, provider);
  statements += sent.statements.size();
  round_trips += sent.requests.size();
}

void FloorSums::add(const Sent& sent, const test::ScriptedServer& provider, benchmark::State& state) {
  state.SetIterationTime(sent.seconds);
  floor += replay_requests(sent, provider);
  round_trips += sent.requests.size();
}

void FloorSums::report(benchmark::State& state) const {
  // The members are sums over all runs: a floor of 0.6 seconds over 3 iterations is reported as
  // 0.2, which allows 0.3 at 1.5 times.
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["floor"] = per_run(floor);
  state.counters["statements"] = per_run(static_cast<double>(statements));
  state.counters["round_trips"] = per_run(static_cast<double>(round_trips));
  hold_to(state, {.times_floor = 1.5});
}

}  // namespace orrivane::bench
