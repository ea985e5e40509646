/*
 * Times the opening of a session through the web service, on a graph already open and on a new
 * identity.
 */
#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

void session_on_an_open_graph(benchmark::State& state) {
  const test::WebService service;
  // Untimed, so that the loop finds the graph open.
  service.open();
  for (auto _ : state) service.open();
  bench::hold_to(state, {.seconds = 0.050});
}
BENCHMARK(session_on_an_open_graph)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void session_on_a_new_identity(benchmark::State& state) {
  // Static, so that a repeated call of this function counts on and names no earlier file again.
  static int identities = 0;
  const test::WebService service;
  for (auto _ : state) service.open({{"active_db", fmt::format("~/.qrv-kg/identity_{}.db", ++identities)}});
  bench::hold_to(state, {.seconds = 0.500});
}
BENCHMARK(session_on_a_new_identity)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20);

}  // namespace
}  // namespace orrivane
