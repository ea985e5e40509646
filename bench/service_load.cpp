#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "api/core/owner_keys.h"
#include "bench/conversation.h"
#include "bench/floor.h"
#include "bench/service_program.h"
#include "bench/table.h"
#include "engine/organisation/person_name.h"
#include "support/parallel.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

using std::chrono::milliseconds;

constexpr auto PROVIDER_DELAY = milliseconds(2000);
constexpr std::string_view OPENING = "Should I tell my sister the truth?";
/// A service that grows past this is killed, so that the benchmark can't exhaust the machine.
constexpr double CEILING_MB = 4000;

/// How the sessions of a load run are paid for.
enum class Payer {
  OPERATOR,    ///< The operator's key, on the operator's provider.
  OWN_GEMINI,  ///< Each identity's own Gemini key, on the Gemini wire.
};

/// Sessions at once in the real service, against a provider that takes two seconds a call: each on an identity of its
/// own, or all on one person's graph.
struct LoadRun {
  std::size_t sessions = 0;
  double alone = 0;    ///< One first turn, with no other at the same time.
  double slowest = 0;  ///< The last of all first turns begun at once to end.
  double health_p99 = 0;
  double resident_mb = 0;
  double peak_mb = 0;
  std::string failure;  ///< Why the run stopped short, when it did.
};

std::size_t sessions_to_run() { return bench::whole_run() ? 200 : 30; }

Json post(std::uint16_t port, std::string_view target, const Json& body) {
  const test::WebReply reply = test::WebClient(port).request("POST", target, body);
  if (reply.status != 200)
    throw std::runtime_error(fmt::format("{} answered {}: {}", target, reply.status, reply.body));
  return reply.json();
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

LoadRun run_load(bool own_identities, Payer payer = Payer::OPERATOR) {
  LoadRun run{.sessions = sessions_to_run()};
  const bool own_keys = payer == Payer::OWN_GEMINI;
  test::sandbox().configure("OPERATOR_MODE", !own_keys);
  if (own_keys) test::sandbox().configure("ORRIVANE_STORAGE_KEY", "bench-storage");  // before the service reads it
  test::ScriptedProvider provider(own_keys ? Provider::GEMINI : Provider::VERTEX);
  provider.otherwise(test::Reply("What matters most to you here, and why is that?").after(PROVIDER_DELAY));
  const bench::ServiceProgram service;

  // One more than those that go at once, to be timed alone.
  std::vector<std::string> sessions(run.sessions + 1);
  if (own_keys) {
    for (std::size_t index = 0; index < sessions.size(); ++index) {
      save_owner_key(PersonName::read(fmt::format("identity_{}", index)),
                     {.api_key = fmt::format("AIza-bench-{}", index)});
    }
  }
  parallel::for_each_index(sessions.size(), 6, [&](std::size_t index) {
    const Json body =
        own_identities ? Json{{"active_db", fmt::format("~/.qrv-kg/identity_{}.db", index)}} : Json::object();
    sessions[index] = json::text(post(service.port(), "/session/create", body), "session_id");
  });
  std::atomic<bool> stopped = false;
  std::mutex failure_mutex;
  const auto fail = [&](const std::string& why) {
    const std::lock_guard held(failure_mutex);
    if (run.failure.empty()) run.failure = why;
    stopped = true;
  };
  const auto take_turn = [&](const std::string& id) {
    const double start = bench::seconds_now();
    try {
      post(service.port(), "/dialogue/turn", {{"session_id", id}, {"input", OPENING}});
    } catch (const std::exception& error) {
      fail(error.what());
    }
    return bench::seconds_now() - start;
  };
  run.alone = take_turn(sessions.back());
  if (provider.requests().empty()) fail("the turn made no model call: nobody paid for it");

  std::atomic<bool> turning = true;
  std::vector<double> health;
  std::jthread watcher([&] {
    while (turning && !stopped) {
      if (service.resident_mb() > CEILING_MB) {
        fail(fmt::format("the service passed {} MB and was stopped", CEILING_MB));
        service.kill();
        return;
      }
      const double start = bench::seconds_now();
      if (test::WebClient(service.port()).request("GET", "/health").status == 200) {
        health.push_back(bench::seconds_now() - start);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  });
  std::vector<double> turns(run.sessions);
  parallel::for_each_index(run.sessions, run.sessions,
                           [&](std::size_t index) { turns[index] = take_turn(sessions[index]); });
  turning = false;
  watcher.join();

  if (stopped) return run;
  run.slowest = *std::max_element(turns.begin(), turns.end());
  run.health_p99 = percentile(health, 0.99);
  run.resident_mb = service.resident_mb();
  run.peak_mb = service.peak_resident_mb();
  return run;
}

/// The load runs, each made once and shared by the rows below.
const LoadRun& load_run(benchmark::State& state, bool own_identities, Payer payer = Payer::OPERATOR) {
  static std::map<std::pair<bool, Payer>, LoadRun> runs;
  const std::pair key(own_identities, payer);
  if (!runs.contains(key)) runs[key] = run_load(own_identities, payer);
  const LoadRun& run = runs[key];
  if (!run.failure.empty()) state.SkipWithError(text::first(run.failure, 200).c_str());
  return run;
}

/// A load runs once, and its figure is what it measured itself.
void once_in_milliseconds(benchmark::internal::Benchmark* timed) {
  timed->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

void turn_among_sessions(benchmark::State& state, bool own_identities) {
  const LoadRun& run = load_run(state, own_identities);
  for (auto _ : state) state.SetIterationTime(run.slowest);
  state.counters["sessions"] = static_cast<double>(run.sessions);
  state.counters["mb_after"] = run.resident_mb;
  state.counters["peak_mb"] = run.peak_mb;
  bench::hold_to(state, {.times_reference = 1.25, .reference = run.alone});
}
BENCHMARK_CAPTURE(turn_among_sessions, own_identities, true)->Apply(once_in_milliseconds);
BENCHMARK_CAPTURE(turn_among_sessions, one_identity, false)->Apply(once_in_milliseconds);

/// People with Gemini keys of their own: the calls of each key keep their spacing, and nobody waits for another's.
void turn_among_sessions_with_own_gemini_keys(benchmark::State& state) {
  const LoadRun& run = load_run(state, /*own_identities=*/true, Payer::OWN_GEMINI);
  for (auto _ : state) state.SetIterationTime(run.slowest);
  state.counters["sessions"] = static_cast<double>(run.sessions);
  state.counters["alone_s"] = run.alone;
  bench::hold_to(state, {.times_reference = 1.25, .reference = run.alone});
}
BENCHMARK(turn_among_sessions_with_own_gemini_keys)->Apply(once_in_milliseconds);

void health_among_sessions(benchmark::State& state, bool own_identities) {
  const LoadRun& run = load_run(state, own_identities);
  for (auto _ : state) state.SetIterationTime(run.health_p99);
  state.counters["sessions"] = static_cast<double>(run.sessions);
  bench::hold_to(state, {.seconds = 0.050});
}
BENCHMARK_CAPTURE(health_among_sessions, own_identities, true)->Apply(once_in_milliseconds);
BENCHMARK_CAPTURE(health_among_sessions, one_identity, false)->Apply(once_in_milliseconds);

/// Identities that each open a session and take a turn, one after another, with a provider that answers at once.
void memory_of_identities_in_use(benchmark::State& state) {
  const std::size_t identities = bench::whole_run() ? 200 : 50;
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  provider.otherwise("What matters most to you here, and why is that?");
  const bench::ServiceProgram service;
  for (auto _ : state) {
    const double start = bench::seconds_now();
    for (std::size_t index = 0; index < identities; ++index) {
      const Json body{{"active_db", fmt::format("~/.qrv-kg/person_{}.db", index)}};
      const std::string id = json::text(post(service.port(), "/session/create", body), "session_id");
      post(service.port(), "/dialogue/turn", {{"session_id", id}, {"input", OPENING}});
      provider.reset();  // So that what it keeps doesn't grow with the run.
      provider.otherwise("What matters most to you here, and why is that?");
    }
    state.SetIterationTime(bench::seconds_now() - start);
  }
  bench::report_value(state, service.resident_mb(), "MB");
  state.counters["identities"] = static_cast<double>(identities);
  state.counters["peak_mb"] = service.peak_resident_mb();
  bench::hold_to(state, {.seconds = 1000});  // Under 1 GB, 200 identities included.
}
BENCHMARK(memory_of_identities_in_use)->UseManualTime()->Iterations(1);

/// Through Phases 1 and 2 to the verdict and out of its graph offer, again and again, with a provider that answers at
/// once. The figure is what the process grew by after the first tenth of the turns.
void memory_over_turns(benchmark::State& state) {
  const std::size_t turns = bench::whole_run() ? 10'000 : 1'000;
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  const bench::ServiceProgram service;
  const std::string id = json::text(post(service.port(), "/session/create", Json::object()), "session_id");

  double first_tenth_mb = 0;
  for (auto _ : state) {
    const double start = bench::seconds_now();
    for (std::size_t turn = 0; turn < turns; ++turn) {
      if (turn % bench::CONVERSATION.size() == 0) bench::script_conversation(provider);
      const Json reply = post(service.port(), "/dialogue/turn",
                              {{"session_id", id}, {"input", bench::CONVERSATION[turn % bench::CONVERSATION.size()]}});
      if (json::text(reply, "verdict") == "APPROVED") ++state.counters["verdicts"].value;
      if (turn + 1 == turns / 10) first_tenth_mb = service.resident_mb();
    }
    state.SetIterationTime(bench::seconds_now() - start);
  }
  const double last_mb = service.resident_mb();
  bench::report_value(state, last_mb - first_tenth_mb, "MB");
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["mb_at_the_end"] = last_mb;
  const test::WebReply session = test::WebClient(service.port()).request("GET", fmt::format("/session/{}/state", id));
  state.counters["context_lines_at_the_end"] = static_cast<double>(json::integer(session.json(), "context_turns"));
  bench::hold_to(state, {.seconds = 50});
}
BENCHMARK(memory_over_turns)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace orrivane
