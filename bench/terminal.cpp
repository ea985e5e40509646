#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "tests/harness/program.h"

namespace orrivane {
namespace {

/// The first run creates the graph, and the others open it.
void terminal_from_the_menu_to_the_first_prompt(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    test::Program program("qrv_main");
    program.read_until(">>> Mode: ");
    state.ResumeTiming();
    program.type("i\n");
    program.read_until("Person > ");
    state.PauseTiming();
    program.type("/quit\n");
    program.wait();
    state.ResumeTiming();
  }
  bench::hold_to(state, {.seconds = 1.0});
}
BENCHMARK(terminal_from_the_menu_to_the_first_prompt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace orrivane
